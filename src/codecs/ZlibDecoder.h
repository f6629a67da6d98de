#pragma once
#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

// Inflates one zlib stream into `out`.
DecodeResult decodeZlib(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
