#pragma once
// LZFSE: a stream of blocks, each named by a four-byte magic: "bvx-" (stored
// bytes), "bvx1"/"bvx2" (literals and match triples coded with finite-state
// entropy tables; bvx2 packs its header and tables), "bvxn" (an LZVN block)
// and "bvx$" (end of stream). Matches may reach back into earlier blocks.

#include <cstdint>
#include <span>

#include "codecs/DecodeResult.h"
#include "io/Endian.h"

namespace quorvel {

DecodeResult decodeLzfse(Bytes in, std::span<std::uint8_t> out);

}  // namespace quorvel
