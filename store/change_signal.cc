/*
 * Keeps change counters in a small file of fixed 8-byte cells: cell 0 for everybody, cell 1 + slot
 * for a hashed user. Bump opens the file, creating it if needed, and rewrites one cell with its
 * value plus one. Read pairs cell 0 with a user's cell into a ChangeStamp, whose text form travels
 * out and comes back through Parse. Nothing here locks, so two overlapping Bumps of one cell could
 * lose a count.
 */
#include "store/change_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/open_beneath.h"

namespace heraldix {

const char kChangesFileName[] = "Heraldix.changes";

namespace {

constexpr std::size_t kCounterBytes = 8;

bool IsDigits(const std::string& text) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Checking digits first also
  // rejects the signs and leading blanks that strtoull accepts.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<uint64_t> ParseCounter(const std::string& text) {
  if (!IsDigits(text)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // Twenty digits can still overflow: 99999999999999999999 passes IsDigits, but strtoull sets
  // errno to ERANGE.
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<uint64_t>(value);
}

// Little-endian on every host, so that a state folder moved between hosts
// keeps its counters.
uint64_t DecodeCounter(const unsigned char* bytes) {
  uint64_t value = 0;
  // Goes from the highest byte down: 2, 1 and six zeros give 1 * 256 + 2 = 258.
  for (std::size_t i = kCounterBytes; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void EncodeCounter(uint64_t value, unsigned char* bytes) {
  for (std::size_t i = 0; i < kCounterBytes; ++i, value >>= 8) bytes[i] = value & 0xff;
}

}  // namespace

std::string ChangeStamp::Text() const {
  return std::to_string(everyone) + "." + std::to_string(user);
}

std::optional<ChangeStamp> ChangeStamp::Parse(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const auto everyone = ParseCounter(text.substr(0, dot));
  // A second dot lands in this part, so "3.4.5" fails on "4.5".
  const auto user = ParseCounter(text.substr(dot + 1));
  if (!everyone || !user) return std::nullopt;
  return ChangeStamp{*everyone, *user};
}

unsigned UserSlot(const std::string& listKey) {
  // FNV-1a: stable across runs and hosts, which std::hash need not be.
  uint32_t hash = 2166136261u;
  for (unsigned char c : listKey) hash = (hash ^ c) * 16777619u;
  // Users whose names hash alike share a slot, so a change for one also alters the other's stamp.
  return hash % kUserSlots;
}

uint64_t ReadCounter(int fd, unsigned index) {
  unsigned char bytes[kCounterBytes] = {};
  const ssize_t got = pread(fd, bytes, kCounterBytes, static_cast<off_t>(index * kCounterBytes));
  // A short or failed read counts as 0, so a cell not yet written needs no setup.
  return got == static_cast<ssize_t>(kCounterBytes) ? DecodeCounter(bytes) : 0;
}

ChangeStamp ReadStamp(int fd, unsigned slot) {
  return ChangeStamp{ReadCounter(fd, 0), ReadCounter(fd, 1 + slot)};
}

ChangeSignal::ChangeSignal(std::string stateDir) : stateDir_(std::move(stateDir)) {}

ChangeStamp ChangeSignal::Read(const std::string& listKey) const {
  std::string error;
  const int fd = OpenBeneath(stateDir_, stateDir_ + "/" + kChangesFileName, O_RDONLY, 0, &error);
  if (fd == -1) return ChangeStamp{};
  const ChangeStamp stamp = ReadStamp(fd, UserSlot(listKey));
  close(fd);
  return stamp;
}

void ChangeSignal::Bump(unsigned index) {
  const std::string path = stateDir_ + "/" + kChangesFileName;
  std::string error;
  const int fd = OpenBeneath(stateDir_, path, O_RDWR | O_CREAT, 0600, &error);
  bool bumped = false;
  if (fd != -1) {
    unsigned char bytes[kCounterBytes];
    EncodeCounter(ReadCounter(fd, index) + 1, bytes);
    // The highest index, 256, covers bytes 2048 to 2055, well below kWaiterBytesOffset. Writing
    // past the end leaves a gap that reads as zeros.
    bumped = pwrite(fd, bytes, kCounterBytes, static_cast<off_t>(index * kCounterBytes)) ==
             static_cast<ssize_t>(kCounterBytes);
    if (!bumped) error = std::strerror(errno);
    close(fd);
  }
  if (bumped) return;
  // Waiting pages then learn of the change at their next usual look.
  std::fprintf(stderr, "Heraldix: the change signal '%s' was not written: %s\n", path.c_str(),
               error.c_str());
  std::fflush(stderr);
}

}  // namespace heraldix
