/*
 * Decodes ADC-compressed bytes into a fixed output span, one code byte at a time. A code is either
 * a literal run or a back-reference copied by copyMatch. The result pairs a status with the count
 * of bytes written. Truncated input, a reference reaching before the output start, and a full
 * output each stop decoding early.
 */
#include "codecs/AdcDecoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/MatchCopy.h"

namespace quorvel {

DecodeResult decodeAdc(Bytes in, std::span<std::uint8_t> out) {
  std::size_t ip = 0;
  std::size_t op = 0;
  while (ip < in.size()) {
    const std::uint8_t code = in[ip];
    if (code & 0x80) {
      // Literal run of 1 to 128 bytes.
      const std::size_t length = (code & 0x7F) + 1u;
      // ip is below in.size(), so this subtraction cannot wrap.
      if (in.size() - ip - 1 < length) return {DecodeStatus::Truncated, op};
      const std::size_t room = out.size() - op;
      std::memcpy(out.data() + op, in.data() + ip + 1, std::min(length, room));
      // On overflow the part that fits is still written, and the whole output size is returned.
      if (length > room) return {DecodeStatus::OutputFull, out.size()};
      op += length;
      ip += 1 + length;
      continue;
    }
    std::size_t length = 0;
    std::size_t distance = 0;
    if (code & 0x40) {
      // Three bytes: 4 to 67 bytes from a 16-bit offset.
      if (in.size() - ip < 3) return {DecodeStatus::Truncated, op};
      length = (code & 0x3F) + 4u;
      // The distance is stored minus one, so a stored 0 copies from the previous byte.
      distance = ((std::size_t{in[ip + 1]} << 8) | in[ip + 2]) + 1;
      ip += 3;
    } else {
      // Two bytes: 3 to 18 bytes from a 10-bit offset.
      if (in.size() - ip < 2) return {DecodeStatus::Truncated, op};
      length = ((code & 0x3C) >> 2) + 3u;
      // Code 0x1F followed by 0x05 gives length 7+3 = 10 and distance (3<<8 | 5)+1 = 774.
      distance = ((std::size_t{code & 0x03u} << 8) | in[ip + 1]) + 1;
      ip += 2;
    }
    // A reference must not reach before the first output byte.
    if (distance > op) return {DecodeStatus::Corrupt, op};
    const std::size_t room = out.size() - op;
    const std::size_t copy = std::min(length, room);
    copyMatch(out.data() + op, distance, copy);
    if (length > room) return {DecodeStatus::OutputFull, out.size()};
    op += length;
  }
  return {DecodeStatus::Ok, op};
}

}  // namespace quorvel
