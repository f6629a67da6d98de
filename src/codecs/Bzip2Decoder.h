#pragma once
#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

// Decompresses one bzip2 stream into `out`.
DecodeResult decodeBzip2(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
