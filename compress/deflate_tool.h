#ifndef HERALDIX_COMPRESS_DEFLATE_TOOL_H_
#define HERALDIX_COMPRESS_DEFLATE_TOOL_H_

#include <cstdio>
#include <string>

/// Builds the tool's text from `input`: for each line, a line feed followed by
/// the line without its own line end.
std::string ReadLinesWithLeadingBreaks(std::FILE* input);

/// The -deflate tool: reads standard input, echoes the text, and writes its
/// zlib stream to `rootDir` + "/Zip.gz". Reports its own failures; returns.
void RunDeflateTool(const std::string& rootDir);

#endif  // HERALDIX_COMPRESS_DEFLATE_TOOL_H_
