/*
 * Compresses and inflates whole texts in memory, offering zlib one byte of input and one of output
 * per call, so total_in and total_out show how far a run has come. Both directions work in a
 * zero-filled buffer sized beforehand and assign the caller's string as the last step, so a
 * failure leaves that string as it was. The failure helpers fill the ZlibFailure and return false,
 * which callers pass straight on.
 */
#include "compress/zlib_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace heraldix {

namespace {

bool StepFailed(const char* step, int result, ZlibFailure* failure) {
  char message[64];
  std::snprintf(message, sizeof message, "%s error: %d\n", step, result);
  *failure = ZlibFailure{message, false};
  return false;
}

bool OutOfMemory(ZlibFailure* failure) {
  *failure = ZlibFailure{"out of memory\n", true};
  return false;
}

// Room for the whole stream: four times the input, but never less than zlib's
// own bound, so one- and two-byte texts (9 or 10 bytes of stream) fit too.
std::size_t DeflateRoom(std::size_t length) {
  return std::max<std::size_t>(4 * length, deflateBound(nullptr, length));
}

// False when the buffer cannot be had.
bool ZeroedBuffer(std::size_t size, std::vector<unsigned char>* buffer) {
  try {
    buffer->assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool DeflateText(const char* text, std::size_t length, std::string* compressed,
                 ZlibFailure* failure) {
  const std::size_t room = DeflateRoom(length);
  std::vector<unsigned char> out;
  // The buffer comes before deflateInit, so this return has no zlib state to free.
  if (!ZeroedBuffer(room, &out)) return OutOfMemory(failure);
  z_stream stream{};
  int result = deflateInit(&stream, Z_BEST_COMPRESSION);
  if (result != Z_OK) return StepFailed("deflateInit", result, failure);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(length ? text : ""));
  stream.next_out = out.data();
  // One byte in and one byte out per call, as the stream format allows.
  while (stream.total_in != length && stream.total_out < room) {
    stream.avail_in = 1;
    stream.avail_out = 1;
    result = deflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK) break;
  }
  // An empty text skips the loop above and arrives with deflateInit's Z_OK. Z_FINISH keeps
  // returning Z_OK while output is pending and Z_STREAM_END once the trailer is out.
  while (result == Z_OK) {
    if (stream.total_out >= room) {
      result = Z_BUF_ERROR;
      break;
    }
    stream.avail_out = 1;
    result = deflate(&stream, Z_FINISH);
  }
  if (result != Z_STREAM_END) {
    deflateEnd(&stream);
    return StepFailed("deflate", result, failure);
  }
  result = deflateEnd(&stream);
  if (result != Z_OK) return StepFailed("deflateEnd", result, failure);
  compressed->assign(reinterpret_cast<const char*>(out.data()), stream.total_out);
  return true;
}

bool InflateText(const unsigned char* compressed, std::size_t streamLength, std::string* text,
                 ZlibFailure* failure) {
  std::vector<unsigned char> out;
  if (compressed == nullptr || !ZeroedBuffer(kInflateLimit, &out)) return OutOfMemory(failure);
  z_stream stream{};
  int result = inflateInit(&stream);
  if (result != Z_OK) return StepFailed("inflateInit", result, failure);
  stream.next_in = const_cast<Bytef*>(compressed);
  stream.next_out = out.data();
  // Reaching either bound is a normal end, not an error: a longer text is cut at the limit.
  while (stream.total_out < kInflateLimit && stream.total_in < streamLength) {
    stream.avail_in = 1;
    stream.avail_out = 1;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) {
      inflateEnd(&stream);
      return StepFailed("inflate", result, failure);
    }
  }
  // Unlike deflateEnd, inflateEnd does not object to an unfinished stream, which is why a cut one
  // can still succeed.
  result = inflateEnd(&stream);
  if (result != Z_OK) return StepFailed("inflateEnd", result, failure);
  const char* begin = reinterpret_cast<const char*>(out.data());
  // The zero found may be one in the data or the first untouched byte of the buffer; the bound
  // covers a full buffer that holds none.
  text->assign(begin, strnlen(begin, kInflateLimit));
  return true;
}

bool CheckZlibVersion(ZlibFailure* failure) {
  const char* runtime = zlibVersion();
  if (runtime[0] != ZLIB_VERSION[0]) {
    *failure = ZlibFailure{"incompatible zlib version\n", false};
    return false;
  }
  if (std::strcmp(runtime, ZLIB_VERSION) != 0) {
    std::fputs("warning: different zlib version\n", stderr);
    std::fflush(stderr);
  }
  return true;
}

}  // namespace heraldix
