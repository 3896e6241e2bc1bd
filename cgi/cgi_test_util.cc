/*
 * Gives tests real files and real standard streams to work on. Streams are redirected at
 * descriptor level, so output that bypasses stdio is captured too. Setup that fails to create a
 * directory or input file aborts the test program.
 */
#include "cgi/cgi_test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace heraldix {

namespace {

std::string ReadAll(std::FILE* file) {
  std::string text;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  return text;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "heraldix-cgi-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path is copied from the pattern only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryDirectory::WriteFile(const std::string& name,
                                          const std::string& contents) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << contents;
  return file;
}

StreamCapture::StreamCapture(std::FILE* stream) : stream_(stream) {
  // Text buffered before the capture must go to the old target, not into the capture.
  std::fflush(stream_);
  capture_ = std::tmpfile();
  savedFd_ = dup(fileno(stream_));
  dup2(fileno(capture_), fileno(stream_));
}

StreamCapture::~StreamCapture() { Finish(); }

std::string StreamCapture::Finish() {
  // A null capture marks a finished one, so the destructor may follow an explicit call.
  if (capture_ == nullptr) return std::string();
  // Flushed while still redirected; after the dup2 the buffered rest would miss the capture.
  std::fflush(stream_);
  dup2(savedFd_, fileno(stream_));
  close(savedFd_);
  std::rewind(capture_);
  std::string text = ReadAll(capture_);
  std::fclose(capture_);
  capture_ = nullptr;
  return text;
}

void ReplaceStandardInput(const std::string& contents) {
  std::string path = (std::filesystem::temp_directory_path() / "heraldix-stdin-XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  std::ofstream(path, std::ios::binary) << contents;
  // freopen drops whatever standard input had buffered or pushed back before.
  if (std::freopen(path.c_str(), "r", stdin) == nullptr) std::abort();
  // The open stream keeps the unlinked file readable, so nothing is left to remove.
  unlink(path.c_str());
}

std::string RestOfStandardInput() { return ReadAll(stdin); }

}  // namespace heraldix
