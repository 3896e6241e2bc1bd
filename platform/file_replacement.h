#ifndef HERALDIX_PLATFORM_FILE_REPLACEMENT_H_
#define HERALDIX_PLATFORM_FILE_REPLACEMENT_H_

// Writing a whole file in a folder another account may write: the content
// goes into a new file of its own (created exclusively, so nothing planted
// there is opened), which is then renamed over the target. A symbolic link at
// the target is replaced, never followed; readers see the old or the new file.

#include <string>

namespace heraldix {

/// How a replacement ended.
enum class Replacement {
  kDone,
  kOpenFailed,   // no new file could be made, or it could not take the target's place
  kWriteFailed,  // the content could not be written; the target is unchanged
};

/// Replaces the file at `path` by one holding `content`, with read and write
/// permission for its owner only. On failure, the system's text is in `*error`
/// and no new file is left behind.
Replacement ReplaceFile(const std::string& path, const std::string& content, std::string* error);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_FILE_REPLACEMENT_H_
