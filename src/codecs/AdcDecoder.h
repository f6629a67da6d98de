#pragma once
// The run-length-and-copy code of old disk images ("ADC" chunks): a literal
// run, or a copy of 3 to 67 bytes from up to 65,536 bytes back. The stream
// has no end marker; it ends with its input.

#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

DecodeResult decodeAdc(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
