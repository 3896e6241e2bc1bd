/*
 * Copies a file into a string while normalizing line ends; ReadTemplateFile opens and closes the
 * file around ReadTemplateLines.
 */
#include "cgi/template_loader.h"

#include "platform/file_system.h"

namespace heraldix {

std::string ReadTemplateLines(std::FILE* file) {
  std::string text;
  std::string::size_type lineStart = 0;
  char buffer[8192];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (buffer[i] != '\n') {
        text.push_back(buffer[i]);
        continue;
      }
      // The size test keeps back() off an empty text. Looking in `text` rather than `buffer` also
      // finds a carriage return that ended the previous read.
      if (text.size() > lineStart && text.back() == '\r') text.pop_back();
      text.push_back('\n');
      lineStart = text.size();
    }
  }
  if (text.size() > lineStart) text.push_back('\n');
  return text;
}

bool ReadTemplateFile(const std::string& path, std::string* text) {
  text->clear();
  std::FILE* file = OpenFileForReading(path);
  if (file == nullptr) return false;
  *text = ReadTemplateLines(file);
  std::fclose(file);
  return true;
}

}  // namespace heraldix
