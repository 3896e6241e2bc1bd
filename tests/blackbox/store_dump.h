#ifndef HERALDIX_TESTS_BLACKBOX_STORE_DUMP_H_
#define HERALDIX_TESTS_BLACKBOX_STORE_DUMP_H_

#include <string>
#include <utility>
#include <vector>

namespace heraldix {

/// Runs `db5.3_dump -p` on `storePath` and returns its records as raw bytes
/// (key, value), NULs included. Fails the current test when the tool fails.
std::vector<std::pair<std::string, std::string>> DumpStore(const std::string& storePath);

/// Decodes one data line of the dump's printable format (" text\\00").
std::string DecodePrintableLine(const std::string& line);

}  // namespace heraldix

#endif  // HERALDIX_TESTS_BLACKBOX_STORE_DUMP_H_
