#ifndef HERALDIX_CGI_TEMPLATE_LOADER_H_
#define HERALDIX_CGI_TEMPLATE_LOADER_H_

#include <cstdio>
#include <string>

namespace heraldix {

/// Returns the lines read from `file` up to its end or a read error, each followed
/// by exactly one line feed. A line ends at a line feed; one carriage return
/// directly before it belongs to the line end. An empty file gives the empty text.
std::string ReadTemplateLines(std::FILE* file);

/// Reads the template file named by `path` into `*text` with ReadTemplateLines.
/// Returns false, leaving `*text` empty, when it cannot be opened or is a directory.
bool ReadTemplateFile(const std::string& path, std::string* text);

}  // namespace heraldix

#endif  // HERALDIX_CGI_TEMPLATE_LOADER_H_
