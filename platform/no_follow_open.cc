/*
 * Forwards to OpenInStateFolder; the variadic mode is read only with O_CREAT, since otherwise the
 * caller need not have passed one.
 */
#include "platform/no_follow_open.h"

#include <fcntl.h>

#include <cstdarg>

#include "platform/open_beneath.h"

namespace heraldix {

int OpenRefusingLinks(const char* path, int flags, ...) {
  int mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, int);
    va_end(arguments);
  }
  return OpenInStateFolder(path, flags, mode);
}

}  // namespace heraldix
