#ifndef HERALDIX_PLATFORM_OPEN_BENEATH_H_
#define HERALDIX_PLATFORM_OPEN_BENEATH_H_

// Opening the files of the state folder, which other accounts (the web
// server's user, the event console's) may write. A file is reached only
// beneath the folder and through no symbolic link in any part of its path,
// so neither a link planted there nor a log file that names another path can
// make a run create, truncate or write a file elsewhere. A file a run creates
// there gets read and write for the folder's group when the folder is group
// writable, whatever the umask, so every account of the group can use it,
// and nothing for others. Only regular files are opened, never blocking.

#include <sys/types.h>

#include <cerrno>
#include <string>

namespace heraldix {

/// The error of an open that found no regular file (a FIFO opened for
/// writing without a reader fails with it too).
constexpr int kNotRegularFile = ENXIO;

/// Opens `path`, which must be `folder` + "/" + a path inside it, as open(2)
/// with `flags` (O_CLOEXEC added) and `mode` would, but resolved beneath
/// `folder` with no symbolic link and no ".." out of it, without blocking,
/// and only when it is a regular file. Returns the descriptor, or -1 with
/// errno (ELOOP: a link; EXDEV: not in the folder; kNotRegularFile) and the
/// reason in `*error`. A file it creates in a group-writable folder gets
/// read and write for the group and nothing for others.
int OpenBeneath(const std::string& folder, const std::string& path, int flags, mode_t mode,
                std::string* error);

/// Names the state folder whose files OpenInStateFolder opens, and the store
/// library's home, a folder only root may write, where the library only
/// looks for files of its own ("__db." names) that a run never makes there.
void SetStateFolder(const std::string& folder, const std::string& libraryHome);

/// Whether the state folder's group may write in it.
bool StateFolderIsGroupWritable();

/// OpenBeneath in the state folder, with the signature of the store library's
/// open hook. A refused path (a link, outside the folder, not a regular file)
/// is named on standard error in one line. A look
/// for one of the library's own files in its home finds nothing (ENOENT).
int OpenInStateFolder(const char* path, int flags, ...);

/// Names on standard error, in one line, a file of the state folder that was
/// not opened, with the reason OpenBeneath gave.
void ReportRefusedOpen(const std::string& path, const std::string& reason);

/// How many opens OpenInStateFolder has refused (a link, or a path outside
/// the folder) since the process started.
int RefusedStateFolderOpens();

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_OPEN_BENEATH_H_
