#ifndef HERALDIX_STORE_LOG_SEQUENCE_H_
#define HERALDIX_STORE_LOG_SEQUENCE_H_

// The store's log files (log.0000000001, ...) are one sequence: each begins
// where the one before it ended, its first record pointing back at that
// file's last. A log file of another environment put among them (by anyone
// who may write the state folder) breaks the sequence, and recovery would
// replay it as the store's own log, after which the store needs it for ever.

#include <string>

namespace heraldix {

/// Looks at the log files in `folder` beside the store `storePath` before
/// they are used. Returns why they cannot be the log of this store's
/// environment, naming the file that is not (or, when that cannot be told,
/// both files of the break), or "" when they can. A log file that is not a
/// regular file is named likewise. Files are opened as OpenBeneath does.
std::string LogSequenceRefusal(const std::string& folder, const std::string& storePath);

}  // namespace heraldix

#endif  // HERALDIX_STORE_LOG_SEQUENCE_H_
