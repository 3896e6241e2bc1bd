/*
 * Resolves the /proc/self/exe link; readlink adds no NUL, so the text is built from the returned
 * length.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <vector>

namespace heraldix {

std::string ProgramFilePath(std::size_t room) {
  std::vector<char> buffer(room);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return std::string();
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace heraldix
