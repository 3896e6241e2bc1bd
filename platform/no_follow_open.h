#ifndef HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_
#define HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_

namespace heraldix {

// Opening files in the state folder, which the web server's user may write:
// a symbolic link planted there is refused, never followed, so a run as root
// cannot be made to create, truncate or write a file elsewhere.

/// open(2) with O_NOFOLLOW and O_CLOEXEC added, for the store library's own
/// opens (it has the signature the library's open hook takes). A symbolic
/// link is refused with ELOOP, after one line on standard error that names it.
int OpenRefusingLinks(const char* path, int flags, ...);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_NO_FOLLOW_OPEN_H_
