// libFuzzer harness: the events endpoint's payload reader. Whatever the body,
// it returns, with events or with a one-line printable reason, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/event_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heraldix;
  if (size == 0) return 0;
  // The first byte picks the body's type and whether resolved alerts count.
  const PayloadType type = data[0] & 1 ? PayloadType::kForm : PayloadType::kJson;
  PayloadOptions options;
  options.storeResolved = (data[0] & 2) == 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<IncomingEvent> events;
  std::string reason;
  if (ReadEventPayload(body, type, options, &events, &reason)) {
    for (const IncomingEvent& event : events) {
      if (event.text.empty() || event.text.find('\0') != std::string::npos) std::abort();
    }
  } else {
    if (!events.empty() || reason.empty()) std::abort();
    for (char c : reason) {
      if (c < 0x20 || c > 0x7e) std::abort();
    }
  }
  return 0;
}
