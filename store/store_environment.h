#ifndef HERALDIX_STORE_STORE_ENVIRONMENT_H_
#define HERALDIX_STORE_STORE_ENVIRONMENT_H_

// The store's private transactional environment. Every change to the store is
// written ahead to log files beside it (log.0000000001, ...), so a run killed
// at any moment, even while pages are being written back, leaves a store that
// the next run's recovery makes whole again. Only the run that holds the
// store's lock file opens it, so it keeps its regions in the process's own
// memory and runs recovery on every open.

#include <db_cxx.h>

#include <memory>
#include <string>

namespace heraldix {

/// Opens the environment of the store and log files in `stateDir` with a
/// 32 KiB cache, running recovery first. A file DB_CONFIG there is ignored.
/// Log files are created with `logFileMode` (permission bits, with the
/// group's read and write added in a group-writable folder) when it is not 0,
/// else with 0644 less the umask (the group's read and write added likewise).
/// Every file is opened beneath `stateDir` through no symbolic link; a log
/// that names any other file is not replayed: the open fails. Failures are
/// thrown as DbException; the library's own texts go to standard error.
/// REQUIRES: the caller holds the store's lock file.
std::unique_ptr<DbEnv> OpenStoreEnvironment(const std::string& stateDir, int logFileMode);

/// Writes every change back to the store file, drops the log files no longer
/// needed and closes `environment`. Returns 0 or the library's error number.
/// REQUIRES: every database handle opened in `environment` is closed.
int CloseStoreEnvironment(DbEnv* environment);

}  // namespace heraldix

#endif  // HERALDIX_STORE_STORE_ENVIRONMENT_H_
