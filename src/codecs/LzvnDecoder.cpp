/*
 * Decodes LZVN opcodes one at a time. classify names the first byte's opcode kind, the switch
 * pulls the literal count, match length and distance from the opcode bytes, and then the literals
 * are copied from the input and the match from earlier output. Output begins at start, so this
 * stream can follow bytes that are already decoded and its matches can reach back into them. The
 * last distance carries over to opcodes that reuse it.
 */
#include "codecs/LzvnDecoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/MatchCopy.h"

namespace quorvel {

namespace {

enum class Opcode { SmallDistance, MediumDistance, LargeDistance, PreviousDistance, SmallLiteral, LargeLiteral,
                    SmallMatch, LargeMatch, End, Nop, Undefined };

// Order matters: 0xE0 to 0xFF are tested before the low-three-bit rules, which would otherwise
// claim bytes such as 0xF7. Below them, 0x47 is LargeDistance, 0x46 is PreviousDistance and 0x06
// is End.
constexpr Opcode classify(std::uint8_t c) {
  if (c == 0xF0) return Opcode::LargeMatch;
  if (c > 0xF0) return Opcode::SmallMatch;
  if (c == 0xE0) return Opcode::LargeLiteral;
  if (c > 0xE0) return Opcode::SmallLiteral;
  if (c >= 0xD0) return Opcode::Undefined;
  if (c >= 0xA0 && c < 0xC0) return Opcode::MediumDistance;
  if (c >= 0x70 && c < 0x80) return Opcode::Undefined;
  switch (c & 7) {
    case 6:
      if (c >= 0x40) return Opcode::PreviousDistance;
      if (c == 0x06) return Opcode::End;
      if (c == 0x0E || c == 0x16) return Opcode::Nop;
      return Opcode::Undefined;
    case 7:
      return Opcode::LargeDistance;
    default:
      return Opcode::SmallDistance;
  }
}

}  // namespace

DecodeResult decodeLzvnAfter(Bytes in, std::span<std::uint8_t> out, std::size_t start) {
  std::size_t ip = 0;
  std::size_t op = start;
  std::size_t previous = 0;  // no distance yet: a match at "the previous distance" is corrupt
  const auto done = [&](DecodeStatus status) { return DecodeResult{status, op - start}; };
  while (true) {
    if (ip >= in.size()) return done(DecodeStatus::Truncated);
    const std::uint8_t c = in[ip];
    const std::size_t left = in.size() - ip;
    std::size_t opcodeLength = 1;
    std::size_t literals = 0;
    std::size_t match = 0;
    // Kinds that carry no distance keep the previous one, so match-only opcodes reuse it.
    std::size_t distance = previous;
    switch (classify(c)) {
      case Opcode::SmallDistance:  // LLMMMDDD DDDDDDDD
        opcodeLength = 2;
        if (left < 2) return done(DecodeStatus::Truncated);
        literals = c >> 6;
        match = ((c >> 3) & 7) + 3u;
        // Bytes 0x4A 0x10 give 1 literal, a match of 1 + 3 = 4 and distance (2 << 8) | 0x10 = 528.
        distance = (std::size_t{c & 7u} << 8) | in[ip + 1];
        break;
      case Opcode::MediumDistance:  // 101LLMMM DDDDDDMM DDDDDDDD
        opcodeLength = 3;
        if (left < 3) return done(DecodeStatus::Truncated);
        literals = (c >> 3) & 3;
        // The match takes 5 bits, three from the opcode and two from the next byte's low bits,
        // giving 3 to 34; the distance takes 14 bits.
        match = ((std::size_t{c & 7u} << 2) | (in[ip + 1] & 3u)) + 3;
        distance = (in[ip + 1] >> 2) | (std::size_t{in[ip + 2]} << 6);
        break;
      case Opcode::LargeDistance:  // LLMMM111 DDDDDDDD DDDDDDDD
        opcodeLength = 3;
        if (left < 3) return done(DecodeStatus::Truncated);
        literals = c >> 6;
        match = ((c >> 3) & 7) + 3u;
        distance = in[ip + 1] | (std::size_t{in[ip + 2]} << 8);
        break;
      case Opcode::PreviousDistance:  // LLMMM110
        literals = c >> 6;
        match = ((c >> 3) & 7) + 3u;
        break;
      case Opcode::SmallLiteral:  // 1110LLLL
        literals = c & 0x0F;
        break;
      case Opcode::LargeLiteral:  // 11100000 LLLLLLLL
        opcodeLength = 2;
        if (left < 2) return done(DecodeStatus::Truncated);
        // LargeLiteral counts from 16, past the 15 that SmallLiteral's four bits reach, so it
        // covers 16 to 271.
        literals = in[ip + 1] + 16u;
        break;
      case Opcode::SmallMatch:  // 1111MMMM
        match = c & 0x0F;
        break;
      case Opcode::LargeMatch:  // 11110000 MMMMMMMM
        opcodeLength = 2;
        if (left < 2) return done(DecodeStatus::Truncated);
        match = in[ip + 1] + 16u;
        break;
      case Opcode::End:
        // Encoders pad the end opcode to 8 bytes; a shorter tail is accepted.
        return done(DecodeStatus::Ok);
      case Opcode::Nop:
        ++ip;
        continue;
      case Opcode::Undefined:
        return done(DecodeStatus::Corrupt);
    }
    // The literals must all be present in the input before anything is copied; left - opcodeLength
    // cannot underflow because every multi-byte kind checked left first.
    if (left - opcodeLength < literals) return done(DecodeStatus::Truncated);
    if (literals) {
      const std::size_t room = out.size() - op;
      // The part that fits is copied before OutputFull is reported, so written includes it.
      std::memcpy(out.data() + op, in.data() + ip + opcodeLength, std::min(literals, room));
      if (literals > room) {
        op = out.size();
        return done(DecodeStatus::OutputFull);
      }
      op += literals;
    }
    ip += opcodeLength + literals;
    if (match) {
      // A zero distance, whether explicit or from reusing before any match, is corrupt, as is a
      // distance reaching before the output's first byte.
      if (distance == 0 || distance > op) return done(DecodeStatus::Corrupt);
      // previous is updated only after the distance passes the check.
      previous = distance;
      const std::size_t room = out.size() - op;
      const std::size_t copy = std::min(match, room);
      copyMatch(out.data() + op, distance, copy);
      op += copy;
      if (match > room) return done(DecodeStatus::OutputFull);
    }
  }
}

DecodeResult decodeLzvn(Bytes in, std::span<std::uint8_t> out) { return decodeLzvnAfter(in, out, 0); }

}  // namespace quorvel
