#ifndef HERALDIX_APP_ROOT_RUN_H_
#define HERALDIX_APP_ROOT_RUN_H_

// Runs as root and the shared state folder (platform/root_rights.h).

#include <string>

#include "app/exit_codes.h"

namespace heraldix {

/// Before a run takes the store in `stateFolder`: leaves root's rights where
/// another account may write the folder (LeaveRootRights). Returns true when
/// the run may take the store. When it may not, an action that needs no store
/// (`needsNoStore`) goes on without it (false); any other run ends with
/// kExitRootRefused after the line that says how to run it.
bool MayTakeStore(const std::string& stateFolder, bool needsNoStore);

}  // namespace heraldix

#endif  // HERALDIX_APP_ROOT_RUN_H_
