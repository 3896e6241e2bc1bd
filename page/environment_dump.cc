#include "page/environment_dump.h"

#include "platform/environment.h"

void DumpEnvironment(std::FILE* out) {
  ForEachEnvironmentEntry([out](const char* entry) {
    std::fprintf(out, "%s<br>\n", entry);
    std::fflush(out);
  });
}
