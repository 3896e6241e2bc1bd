#include "compress/deflate_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compress/zlib_text.h"

std::string ReadLinesWithLeadingBreaks(std::FILE* input) {
  std::string text;
  bool atLineStart = true;
  for (int c; (c = std::fgetc(input)) != EOF;) {
    if (atLineStart) text.push_back('\n');
    atLineStart = c == '\n';
    if (!atLineStart) text.push_back(static_cast<char>(c));
  }
  return text;
}

namespace {

void WriteStream(const std::string& path, const std::string& stream) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "Can not open file %s %s\n", path.c_str(), std::strerror(errno));
    std::fflush(stderr);
    return;
  }
  ssize_t written = write(fd, stream.data(), stream.size());
  if (written < 0 || static_cast<std::size_t>(written) != stream.size()) {
    const char* reason = written < 0 ? std::strerror(errno) : "short write";
    std::fprintf(stderr, "Write failed: %s\n", reason);
    std::fflush(stderr);
  }
  close(fd);
}

}  // namespace

void RunDeflateTool(const std::string& rootDir) {
  const std::string path = rootDir + "/Zip.gz";
  std::fputs("Reading from STDIN...\n", stdout);
  std::fflush(stdout);
  std::string text = ReadLinesWithLeadingBreaks(stdin);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty()) {
    std::fputs("No data from STDIN\n", stdout);
    std::fflush(stdout);
    return;
  }
  WriteStream(path, DeflateText(text.data(), text.size()));
}
