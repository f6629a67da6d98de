#pragma once
// A bzip2 stream ("BZh" and its blocks) decompressed by the system's libbz2
// into a fixed buffer.

#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

DecodeResult decodeBzip2(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
