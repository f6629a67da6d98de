#include "codecs/Bzip2Decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>

namespace quorvel {

DecodeResult decodeBzip2(Bytes in, std::span<std::uint8_t> out) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return {DecodeStatus::Corrupt, 0};
  constexpr std::size_t kStep = std::numeric_limits<unsigned>::max();
  std::size_t inUsed = 0;
  std::size_t written = 0;
  char probe = 0;
  bool probing = false;  // the buffer is full: does the stream end here or want more?
  DecodeStatus status = DecodeStatus::Ok;
  while (true) {
    if (bz.avail_in == 0 && inUsed < in.size()) {
      const std::size_t step = std::min(kStep, in.size() - inUsed);
      bz.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data() + inUsed));
      bz.avail_in = static_cast<unsigned>(step);
      inUsed += step;
    }
    if (bz.avail_out == 0) {
      if (written < out.size()) {
        const std::size_t step = std::min(kStep, out.size() - written);
        bz.next_out = reinterpret_cast<char*>(out.data() + written);
        bz.avail_out = static_cast<unsigned>(step);
      } else {
        probing = true;
        bz.next_out = &probe;
        bz.avail_out = 1;
      }
    }
    const unsigned before = bz.avail_out;
    const int rc = BZ2_bzDecompress(&bz);
    const unsigned produced = before - bz.avail_out;
    if (probing && produced > 0) {
      status = DecodeStatus::OutputFull;
      break;
    }
    written += produced;
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) {
      status = DecodeStatus::Corrupt;
      break;
    }
    if (bz.avail_in == 0 && inUsed == in.size() && bz.avail_out != 0) {
      status = DecodeStatus::Truncated;
      break;
    }
  }
  BZ2_bzDecompressEnd(&bz);
  return {status, written};
}

}  // namespace quorvel
