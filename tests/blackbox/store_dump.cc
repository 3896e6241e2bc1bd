/*
 * Turns a Berkeley DB store into key and value pairs by running the dump tool and parsing its
 * text. The output, error text included, is captured whole first. Lines between HEADER=END and
 * DATA=END then alternate key and value, and each is decoded to raw bytes before the pair is kept.
 */
#include "tests/blackbox/store_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace heraldix {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  *status = pclose(pipe);
  return output;
}

}  // namespace

std::string DecodePrintableLine(const std::string& line) {
  std::string bytes;
  for (std::size_t i = 1; i < line.size(); ++i) {  // data lines start with a blank
    // Must be tried before the hex form: \\41 is an escaped backslash followed by the text 41, not
    // a backslash and a hex byte.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      bytes.push_back('\\');
      ++i;
    } else if (line[i] == '\\' && i + 2 < line.size()) {
      bytes.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2])));
      i += 2;
    } else {
      bytes.push_back(line[i]);
    }
  }
  return bytes;
}

std::vector<std::pair<std::string, std::string>> DumpStore(const std::string& storePath) {
  // Stays -1 when popen fails, so the check below fails the test instead of letting an empty
  // result pass for an empty store.
  int status = -1;
  std::string dump = RunCommand("db5.3_dump -p '" + storePath + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << dump;
  std::vector<std::pair<std::string, std::string>> records;
  std::istringstream lines(dump);
  std::string line;
  bool inData = false;
  std::string key;
  bool haveKey = false;
  while (std::getline(lines, line)) {
    if (line == "HEADER=END") {
      inData = true;
    } else if (line == "DATA=END") {
      inData = false;
    } else if (inData && !haveKey) {
      key = DecodePrintableLine(line);
      haveKey = true;
    } else if (inData) {
      records.emplace_back(key, DecodePrintableLine(line));
      haveKey = false;
    }
  }
  return records;
}

}  // namespace heraldix
