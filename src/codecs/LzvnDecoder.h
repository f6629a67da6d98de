#pragma once
// LZVN: the byte-aligned LZ code of compressed files and of LZFSE's small
// blocks. Each opcode carries up to 3 literals and a match (or only
// literals, or only a match at the previous distance); the stream ends with
// its end opcode.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

DecodeResult decodeLzvn(Bytes in, std::span<std::uint8_t> out);

// Continues an output whose first `start` bytes earlier blocks wrote:
// matches may reach back into them. `written` counts from `start`.
DecodeResult decodeLzvnAfter(Bytes in, std::span<std::uint8_t> out, std::size_t start);

}  // namespace quorvel
