#pragma once
// A zlib stream (the two-byte header, deflate data, the Adler-32 check)
// inflated by the system's zlib into a fixed buffer.

#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

DecodeResult decodeZlib(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
