#ifndef HERALDIX_PLATFORM_SPILL_FILE_H_
#define HERALDIX_PLATFORM_SPILL_FILE_H_

// An unlinked temporary file that holds output for a while: written at once,
// copied out later. Its memory does not grow with what it holds, and it is
// gone when the process ends, however it ends.

#include <cstdio>
#include <string>
#include <vector>

namespace heraldix {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  /// Creates the file in the folder TMPDIR names (a full path), or where that
  /// fails or none is named, in /var/tmp, on disk. Returns false with the
  /// system's error text in `*error`.
  bool Create(std::string* error);

  /// The stream to write to. REQUIRES: Create succeeded.
  std::FILE* stream() { return file_; }

  /// Copies everything written so far to descriptor `fd`. Returns false with
  /// the system's error text in `*error` when writing the file or `fd` failed.
  bool CopyTo(int fd, std::string* error);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_SPILL_FILE_H_
