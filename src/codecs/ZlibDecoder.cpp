/*
 * Inflates one zlib stream in windows capped at zlib's uInt counters, summing what each inflate
 * call consumed and produced, then maps the end state onto a DecodeStatus.
 */
#include "codecs/ZlibDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quorvel {

DecodeResult decodeZlib(Bytes in, std::span<std::uint8_t> out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {DecodeStatus::Corrupt, 0};
  constexpr std::size_t kStep = std::numeric_limits<uInt>::max();
  std::size_t inDone = 0;
  std::size_t outDone = 0;
  int code = Z_OK;
  while (code == Z_OK) {
    stream.next_in = const_cast<Bytef*>(in.data() + inDone);
    stream.avail_in = static_cast<uInt>(std::min(kStep, in.size() - inDone));
    stream.next_out = out.data() + outDone;
    stream.avail_out = static_cast<uInt>(std::min(kStep, out.size() - outDone));
    const uInt inBefore = stream.avail_in;
    const uInt outBefore = stream.avail_out;
    code = inflate(&stream, Z_NO_FLUSH);
    inDone += inBefore - stream.avail_in;
    outDone += outBefore - stream.avail_out;
    // Z_BUF_ERROR and a Z_OK pass with no progress both mean inflate is stuck for input or output;
    // they merge into one case, decided by whether the output is full.
    if (code == Z_BUF_ERROR || (code == Z_OK && inBefore == stream.avail_in && outBefore == stream.avail_out)) {
      code = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  if (code == Z_STREAM_END) return {DecodeStatus::Ok, outDone};
  if (code == Z_BUF_ERROR) return {outDone == out.size() ? DecodeStatus::OutputFull : DecodeStatus::Truncated, outDone};
  return {DecodeStatus::Corrupt, outDone};
}

}  // namespace quorvel
