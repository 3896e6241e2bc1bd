// Feeds arbitrary bytes to the registry file parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace heraldix;
  RegistryValues values;
  ParseRegistryKey(std::string(reinterpret_cast<const char*>(data), size),
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix", &values);
  return 0;
}
