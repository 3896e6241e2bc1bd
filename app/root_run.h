#ifndef HERALDIX_APP_ROOT_RUN_H_
#define HERALDIX_APP_ROOT_RUN_H_

// A run started as root never works on the store with root's rights when
// another account may write the state folder or a file in it: whatever such
// an account plants there (a log file, a link) would otherwise be acted on
// as root. The run becomes the folder's owner instead; a folder that root
// owns but others may write has no owner to become, and the run is refused.

#include <string>

namespace heraldix {

/// Exit code of a run as root refused for a state folder that root owns but
/// other accounts may write.
constexpr int kExitRootRefused = 5;

/// Before a run takes the store in `stateFolder`: a run that is not root, or
/// one in a folder that only root may write, goes on unchanged; a run as root
/// in a folder that another account may write becomes the folder's owner
/// (its groups included) and goes on. Returns false, having done nothing,
/// when the run must not take the store: root owns the folder but others
/// may write it. Then an action that needs no store (`needsNoStore`) goes on
/// without it; any other run ends with kExitRootRefused after a line that
/// says how to run it.
bool LeaveRootRights(const std::string& stateFolder, bool needsNoStore);

}  // namespace heraldix

#endif  // HERALDIX_APP_ROOT_RUN_H_
