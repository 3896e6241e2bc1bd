#ifndef HERALDIX_COMPRESS_DEFLATE_TOOL_H_
#define HERALDIX_COMPRESS_DEFLATE_TOOL_H_

#include <cstdio>
#include <string>

#include "compress/zlib_text.h"

namespace heraldix {

/// Builds the tool's text from `input`: for each line, a line feed followed by
/// the line without its own line end.
std::string ReadLinesWithLeadingBreaks(std::FILE* input);

enum class DeflateOutcome {
  kDone,        // Zip.gz written, or no input and nothing to write
  kZlibFailed,  // the compression failed: see the ZlibFailure
  kFileFailed,  // Zip.gz could not be written: reported on standard error
};

/// The -deflate tool: reads standard input, echoes the text, and writes its
/// zlib stream to `rootDir` + "/Zip.gz" (a new file renamed into place).
DeflateOutcome RunDeflateTool(const std::string& rootDir, ZlibFailure* failure);

}  // namespace heraldix

#endif  // HERALDIX_COMPRESS_DEFLATE_TOOL_H_
