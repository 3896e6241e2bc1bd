/*
 * Turns standard input into text, echoes it, compresses it in memory and hands the stream to a
 * file replacement. Compression ends before the file is touched, so a zlib failure leaves an
 * earlier Zip.gz alone. File errors are printed here, while zlib errors go up to the caller
 * through `failure`.
 */
#include "compress/deflate_tool.h"

#include "compress/zlib_text.h"
#include "platform/file_replacement.h"

namespace heraldix {

std::string ReadLinesWithLeadingBreaks(std::FILE* input) {
  std::string text;
  bool atLineStart = true;
  for (int c; (c = std::fgetc(input)) != EOF;) {
    // The break is added when a line's first character arrives, so a final line feed opens no
    // further line: "a\nb\n" gives "\na\nb".
    if (atLineStart) text.push_back('\n');
    atLineStart = c == '\n';
    if (!atLineStart) text.push_back(static_cast<char>(c));
  }
  return text;
}

namespace {

bool WriteStream(const std::string& path, const std::string& stream) {
  std::string error;
  switch (ReplaceFile(path, stream, &error)) {
    case Replacement::kDone:
      return true;
    case Replacement::kOpenFailed:
      std::fprintf(stderr, "Can not open file %s %s\n", path.c_str(), error.c_str());
      break;
    case Replacement::kWriteFailed:
      std::fprintf(stderr, "Write failed: %s\n", error.c_str());
      break;
  }
  std::fflush(stderr);
  return false;
}

}  // namespace

DeflateOutcome RunDeflateTool(const std::string& rootDir, ZlibFailure* failure) {
  const std::string path = rootDir + "/Zip.gz";
  std::fputs("Reading from STDIN...\n", stdout);
  std::fflush(stdout);
  std::string text = ReadLinesWithLeadingBreaks(stdin);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A lone line feed gives "\n", which is not empty and is compressed.
  if (text.empty()) {
    std::fputs("No data from STDIN\n", stdout);
    std::fflush(stdout);
    return DeflateOutcome::kDone;
  }
  std::string stream;
  if (!DeflateText(text.data(), text.size(), &stream, failure)) return DeflateOutcome::kZlibFailed;
  return WriteStream(path, stream) ? DeflateOutcome::kDone : DeflateOutcome::kFileFailed;
}

}  // namespace heraldix
