/*
 * Writes the last message and leaves through exit, which destroys none of the callers' local
 * objects.
 */
#include "app/run_end.h"

#include <cstdlib>

namespace heraldix {

void EndRun(int code, const std::string& message, std::FILE* stream) {
  std::fwrite(message.data(), 1, message.size(), stream);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace heraldix
