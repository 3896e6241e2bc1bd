#ifndef HERALDIX_APP_EXIT_CODES_H_
#define HERALDIX_APP_EXIT_CODES_H_

// The exit codes of a run, as the event console and scripts read them.

namespace heraldix {

constexpr int kExitDone = 0;
/// The zlib library does not fit, or a compression failed; an anonymous page
/// request; memory exhausted in the page face.
constexpr int kExitFailed = 1;
/// The command line was refused, or -help: the usage text was printed.
constexpr int kExitUsage = 2;
/// The store cannot be reached: no usable rootdir, or the lock file could not
/// be opened or its lock not taken within its budget.
constexpr int kExitNoStore = 3;
/// The store failed: it could not be opened, or the action's work in it failed.
constexpr int kExitStoreFailed = 4;
/// A run as root refused for a state folder that root owns but other accounts
/// may write.
constexpr int kExitRootRefused = 5;
/// The output could not be written: standard output, or -deflate's Zip.gz.
constexpr int kExitOutputFailed = 6;
/// The program file's path has no directory part (it lies directly in "/").
constexpr int kExitNoProgramPath = 128;

}  // namespace heraldix

#endif  // HERALDIX_APP_EXIT_CODES_H_
