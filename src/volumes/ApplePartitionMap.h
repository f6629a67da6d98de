#pragma once
// The Apple partition map's structures, decoded in one place: the driver
// descriptor in block 0 ("ER", the block size the map counts in) and one
// entry ("PM") in each block from block 1. Everything is big-endian.
#include <cstdint>
#include <optional>
#include <string>

#include "io/Endian.h"

namespace quorvel {

// The block size the driver descriptor names, when block 0 is one: a power
// of two from 512 to 4096 bytes, else 512, which is what the map's entries
// then count in.
std::optional<std::uint32_t> appleMapBlockSize(Bytes block0);

struct AppleMapEntry {
  std::uint32_t mapEntries = 0;  // entries of the whole map, this one included
  std::uint32_t startBlock = 0;
  std::uint32_t blockCount = 0;
  std::string name;
  std::string type;  // "Apple_HFS", "Apple_partition_map", "Apple_Free"...
};

// The entry in one block of the map; none when the block is no entry.
std::optional<AppleMapEntry> decodeAppleMapEntry(Bytes block);

}  // namespace quorvel
