#include "page/environment_dump.h"

extern char** environ;

void DumpEnvironment(std::FILE* out) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::fprintf(out, "%s<br>\n", *entry);
    std::fflush(out);
  }
}
