#include "store/log_sequence.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/open_beneath.h"

namespace heraldix {

namespace {

constexpr char kLogPrefix[] = "log.";
constexpr std::size_t kLogNumberDigits = 10;
// A log record begins with its header: the offset of the record before it
// in the same file (for a file's first record: the last record of the file
// before), the record's length with its header, and a checksum.
constexpr std::size_t kRecordHeaderBytes = 12;
// Where the store file keeps its file id, which the log names on each open.
constexpr std::size_t kStoreFileIdOffset = 52;
constexpr std::size_t kFileIdBytes = 20;

struct LogFile {
  unsigned long number = 0;
  std::string name;
  std::string content;
};

bool IsLogName(const std::string& name, unsigned long* number) {
  const std::size_t prefix = sizeof kLogPrefix - 1;
  if (name.size() != prefix + kLogNumberDigits || name.compare(0, prefix, kLogPrefix) != 0 ||
      name.find_first_not_of("0123456789", prefix) != std::string::npos) {
    return false;
  }
  *number = std::stoul(name.substr(prefix));
  return true;
}

std::vector<LogFile> LogFilesIn(const std::string& folder) {
  std::vector<LogFile> logs;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return logs;
  while (dirent* entry = readdir(listing)) {
    LogFile log;
    log.name = entry->d_name;
    if (IsLogName(log.name, &log.number)) logs.push_back(log);
  }
  closedir(listing);
  std::sort(logs.begin(), logs.end(),
            [](const LogFile& a, const LogFile& b) { return a.number < b.number; });
  return logs;
}

// Reads the file `name` in `folder` whole; false with the reason in `*error`.
bool ReadBeneath(const std::string& folder, const std::string& name, std::string* content,
                 std::string* error) {
  const int fd = OpenBeneath(folder, folder + "/" + name, O_RDONLY, 0, error);
  if (fd < 0) {
    ReportRefusedOpen(folder + "/" + name, *error);
    return false;
  }
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content->append(buffer, got);
  close(fd);
  return true;
}

std::uint32_t WordAt(const std::string& content, std::size_t offset) {
  std::uint32_t word = 0;
  if (offset + sizeof word <= content.size())
    std::memcpy(&word, content.data() + offset, sizeof word);
  return word;
}

// The offset of the file's last whole record (the file is longer than what
// it holds: the rest is zeros).
std::uint32_t LastRecordOffset(const std::string& content) {
  std::size_t offset = 0;
  std::size_t last = 0;
  while (offset + kRecordHeaderBytes <= content.size()) {
    const std::uint32_t length = WordAt(content, offset + 4);
    if (length < kRecordHeaderBytes || offset + length > content.size()) break;
    last = offset;
    offset += length;
  }
  return static_cast<std::uint32_t>(last);
}

bool Continues(const LogFile& before, const LogFile& after) {
  return after.number == before.number + 1 &&
         WordAt(after.content, 0) == LastRecordOffset(before.content) &&
         LastRecordOffset(before.content) != 0;
}

std::string StoreFileId(const std::string& storePath) {
  std::string error;
  const int fd =
      OpenBeneath(storePath.substr(0, storePath.rfind('/')), storePath, O_RDONLY, 0, &error);
  if (fd < 0) return std::string();
  char fileId[kFileIdBytes];
  const ssize_t got = pread(fd, fileId, sizeof fileId, kStoreFileIdOffset);
  close(fd);
  return got == static_cast<ssize_t>(sizeof fileId) ? std::string(fileId, sizeof fileId)
                                                    : std::string();
}

bool NamesStore(const LogFile& log, const std::string& fileId) {
  return !fileId.empty() && log.content.find(fileId) != std::string::npos;
}

// The refusal for a break between `before` and `after`: the one of them
// that never names the store is the stranger.
std::string BreakRefusal(const std::string& folder, const std::string& storePath,
                         const LogFile& before, const LogFile& after) {
  const std::string fileId = StoreFileId(storePath);
  const bool beforeOwn = NamesStore(before, fileId);
  const bool afterOwn = NamesStore(after, fileId);
  const std::string tail = " is not a log file of this store's environment; remove it";
  if (beforeOwn && !afterOwn) return "the log file '" + folder + "/" + after.name + "'" + tail;
  if (afterOwn && !beforeOwn) return "the log file '" + folder + "/" + before.name + "'" + tail;
  return "the log files '" + folder + "/" + before.name + "' and '" + folder + "/" + after.name +
         "' are not one sequence: one of them is not a log file of this store's environment";
}

}  // namespace

std::string LogSequenceRefusal(const std::string& folder, const std::string& storePath) {
  std::vector<LogFile> logs = LogFilesIn(folder);
  for (LogFile& log : logs) {
    std::string error;
    if (!ReadBeneath(folder, log.name, &log.content, &error)) {
      return "the log file '" + folder + "/" + log.name + "' cannot be used";
    }
  }
  // A newest file without a first record was being begun when a run ended:
  // it holds nothing, and the next run writes it.
  if (!logs.empty() && WordAt(logs.back().content, 4) == 0) logs.pop_back();
  for (std::size_t i = 1; i < logs.size(); ++i) {
    if (!Continues(logs[i - 1], logs[i])) {
      return BreakRefusal(folder, storePath, logs[i - 1], logs[i]);
    }
  }
  return std::string();
}

}  // namespace heraldix
