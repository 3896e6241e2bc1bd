#ifndef HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_
#define HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_

namespace heraldix {

// Opening files in the state folder, which the web server's user may write:
// a symbolic link planted there is refused, never followed, so a run as root
// cannot be made to create, truncate or write a file elsewhere.

/// The store library's open hook: OpenInStateFolder (platform/open_beneath.h),
/// which refuses a link in any part of the path and any path outside the
/// state folder, after one line on standard error that names it.
int OpenRefusingLinks(const char* path, int flags, ...);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_
