/*
 * Prints from inside the environment walk's callback, so no list of entries is built first.
 */
#include "page/environment_dump.h"

#include "platform/environment.h"

namespace heraldix {

void DumpEnvironment(std::FILE* out) {
  ForEachEnvironmentEntry([out](const char* entry) {
    std::fprintf(out, "%s<br>\n", entry);
    std::fflush(out);
  });
}

}  // namespace heraldix
