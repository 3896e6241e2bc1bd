#include "compress/zlib_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

[[noreturn]] void ZlibFailure(const char* step, int result) {
  std::fprintf(stderr, "%s error: %d\n", step, result);
  std::fflush(stderr);
  std::exit(1);
}

[[noreturn]] void OutOfMemory() {
  std::fputs("out of memory\n", stdout);
  std::exit(1);
}

// Room for the whole stream: four times the input, but never less than zlib's
// own bound, so one- and two-byte texts (9 or 10 bytes of stream) fit too.
std::size_t DeflateRoom(std::size_t length) {
  return std::max<std::size_t>(4 * length, deflateBound(nullptr, length));
}

std::vector<unsigned char> ZeroedBuffer(std::size_t size) {
  try {
    return std::vector<unsigned char>(size, 0);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

}  // namespace

std::string DeflateText(const char* text, std::size_t length) {
  const std::size_t room = DeflateRoom(length);
  std::vector<unsigned char> out = ZeroedBuffer(room);
  z_stream stream{};
  int result = deflateInit(&stream, Z_BEST_COMPRESSION);
  if (result != Z_OK) ZlibFailure("deflateInit", result);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(length ? text : ""));
  stream.next_out = out.data();
  // One byte in and one byte out per call, as the stream format allows.
  while (stream.total_in != length && stream.total_out < room) {
    stream.avail_in = 1;
    stream.avail_out = 1;
    result = deflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK) ZlibFailure("deflate", result);
  }
  for (;;) {
    if (stream.total_out >= room) ZlibFailure("deflate", Z_BUF_ERROR);
    stream.avail_out = 1;
    result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) ZlibFailure("deflate", result);
  }
  result = deflateEnd(&stream);
  if (result != Z_OK) ZlibFailure("deflateEnd", result);
  return std::string(reinterpret_cast<const char*>(out.data()), stream.total_out);
}

std::string InflateText(const unsigned char* compressed, std::size_t streamLength) {
  if (compressed == nullptr) OutOfMemory();
  std::vector<unsigned char> out = ZeroedBuffer(kInflateLimit);
  z_stream stream{};
  int result = inflateInit(&stream);
  if (result != Z_OK) ZlibFailure("inflateInit", result);
  stream.next_in = const_cast<Bytef*>(compressed);
  stream.next_out = out.data();
  while (stream.total_out < kInflateLimit && stream.total_in < streamLength) {
    stream.avail_in = 1;
    stream.avail_out = 1;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) ZlibFailure("inflate", result);
  }
  result = inflateEnd(&stream);
  if (result != Z_OK) ZlibFailure("inflateEnd", result);
  const char* begin = reinterpret_cast<const char*>(out.data());
  return std::string(begin, strnlen(begin, kInflateLimit));
}

void CheckZlibVersion() {
  const char* runtime = zlibVersion();
  if (runtime[0] != ZLIB_VERSION[0]) {
    std::fputs("incompatible zlib version\n", stderr);
    std::fflush(stderr);
    std::exit(1);
  }
  if (std::strcmp(runtime, ZLIB_VERSION) != 0) {
    std::fputs("warning: different zlib version\n", stderr);
    std::fflush(stderr);
  }
}
