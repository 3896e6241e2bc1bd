#include "platform/no_follow_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace heraldix {

int OpenRefusingLinks(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == ELOOP) {
    std::fprintf(stderr, "%s is a symbolic link, which is never followed\n", path);
    std::fflush(stderr);
    errno = ELOOP;
  }
  return fd;
}

}  // namespace heraldix
