/*
 * Decompresses one bzip2 stream through libbz2 by handing it windows of input and output no larger
 * than its unsigned counters can hold. It adds up what each call consumed and produced, then maps
 * how the loop ended onto a DecodeStatus.
 */
#include "codecs/Bzip2Decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>

namespace quorvel {

DecodeResult decodeBzip2(Bytes in, std::span<std::uint8_t> out) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return {DecodeStatus::Corrupt, 0};
  constexpr std::size_t kStep = std::numeric_limits<unsigned>::max();
  std::size_t inDone = 0;
  std::size_t outDone = 0;
  int code = BZ_OK;
  while (code == BZ_OK) {
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data() + inDone));
    stream.avail_in = static_cast<unsigned>(std::min(kStep, in.size() - inDone));
    stream.next_out = reinterpret_cast<char*>(out.data() + outDone);
    stream.avail_out = static_cast<unsigned>(std::min(kStep, out.size() - outDone));
    // The counters are captured before the call because libbz2 only counts them down; the
    // differences are this pass's progress and set where the next window begins.
    const unsigned inBefore = stream.avail_in;
    const unsigned outBefore = stream.avail_out;
    code = BZ2_bzDecompress(&stream);
    inDone += inBefore - stream.avail_in;
    outDone += outBefore - stream.avail_out;
    // No progress: the input ran out or the output is full.
    if (code == BZ_OK && inBefore == stream.avail_in && outBefore == stream.avail_out) break;
  }
  BZ2_bzDecompressEnd(&stream);
  if (code == BZ_STREAM_END) return {DecodeStatus::Ok, outDone};
  // BZ_OK here means a pass made no progress: a full output reads as OutputFull, otherwise the
  // input ended inside the stream.
  if (code == BZ_OK) return {outDone == out.size() ? DecodeStatus::OutputFull : DecodeStatus::Truncated, outDone};
  return {DecodeStatus::Corrupt, outDone};
}

}  // namespace quorvel
