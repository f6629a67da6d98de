#include "codecs/ZlibDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quorvel {

DecodeResult decodeZlib(Bytes in, std::span<std::uint8_t> out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {DecodeStatus::Corrupt, 0};
  constexpr std::size_t kStep = std::numeric_limits<uInt>::max();
  std::size_t inUsed = 0;
  std::size_t written = 0;
  std::uint8_t probe = 0;
  bool probing = false;  // the buffer is full: does the stream end here or want more?
  DecodeStatus status = DecodeStatus::Ok;
  while (true) {
    if (z.avail_in == 0 && inUsed < in.size()) {
      const std::size_t step = std::min(kStep, in.size() - inUsed);
      z.next_in = const_cast<Bytef*>(in.data() + inUsed);
      z.avail_in = static_cast<uInt>(step);
      inUsed += step;
    }
    if (z.avail_out == 0) {
      if (written < out.size()) {
        const std::size_t step = std::min(kStep, out.size() - written);
        z.next_out = out.data() + written;
        z.avail_out = static_cast<uInt>(step);
      } else {
        probing = true;
        z.next_out = &probe;
        z.avail_out = 1;
      }
    }
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const uInt produced = before - z.avail_out;
    if (probing && produced > 0) {
      status = DecodeStatus::OutputFull;
      break;
    }
    written += produced;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      status = DecodeStatus::Corrupt;
      break;
    }
    if (z.avail_in == 0 && inUsed == in.size() && (rc == Z_BUF_ERROR || produced == 0 || z.avail_out != 0)) {
      status = DecodeStatus::Truncated;
      break;
    }
  }
  inflateEnd(&z);
  return {status, written};
}

}  // namespace quorvel
