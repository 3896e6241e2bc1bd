#ifndef HERALDIX_PLATFORM_ROOT_RIGHTS_H_
#define HERALDIX_PLATFORM_ROOT_RIGHTS_H_

// A run started as root never works in a folder with root's rights when
// another account may write the folder or a file in it: whatever such an
// account plants there (a log file, a link) would otherwise be acted on as
// root. The run becomes the folder's owner instead; a folder that root owns
// but others may write has no owner to become.

#include <string>

namespace heraldix {

/// Before a run works in `folder`: a run that is not root, or one in a
/// folder that only root may write (a group other than root's, everybody,
/// or an owner other than root of the folder or of an entry in it counts as
/// another account), goes on unchanged; a run as root in a folder that
/// another account may write becomes the folder's owner for good (its own
/// groups included) and goes on. Returns false with the reason and how to run
/// it in `*refusal` (one line, ended by a line feed) when root owns such a
/// folder, or the owner's rights could not be taken.
bool LeaveRootRights(const std::string& folder, std::string* refusal);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_ROOT_RIGHTS_H_
