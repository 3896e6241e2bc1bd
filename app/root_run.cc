/*
 * Decides whether a run may take the store; the refusal text is printed only when that ends the
 * run.
 */
#include "app/root_run.h"

#include <cstdio>

#include "app/run_end.h"
#include "platform/root_rights.h"

namespace heraldix {

bool MayTakeStore(const std::string& stateFolder, bool needsNoStore) {
  std::string refusal;
  if (LeaveRootRights(stateFolder, &refusal)) return true;
  if (!needsNoStore) EndRun(kExitRootRefused, refusal, stderr);
  return false;
}

}  // namespace heraldix
