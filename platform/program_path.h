#ifndef HERALDIX_PLATFORM_PROGRAM_PATH_H_
#define HERALDIX_PLATFORM_PROGRAM_PATH_H_

#include <cstddef>
#include <string>

namespace heraldix {

/// Returns the full path of the running program file, cut to `room`
/// characters, or the empty text when the system cannot tell it.
std::string ProgramFilePath(std::size_t room);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_PROGRAM_PATH_H_
