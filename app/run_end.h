#ifndef HERALDIX_APP_RUN_END_H_
#define HERALDIX_APP_RUN_END_H_

// The one way a run ends early: the library code reports a failure up, and
// the driver ends the process here with the failure's exit code and text.

#include <cstdio>
#include <string>

namespace heraldix {

/// Writes `message` (ended by its line feed) to `stream`, flushes the
/// standard streams and ends the process with `code`.
[[noreturn]] void EndRun(int code, const std::string& message, std::FILE* stream);

}  // namespace heraldix

#endif  // HERALDIX_APP_RUN_END_H_
