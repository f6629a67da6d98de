/*
 * Reads Apple partition map structures: block 0's signature and block size, and one map entry's
 * entry count, start block, block count, name and type. Numbers are big-endian and every field
 * sits at a fixed offset.
 */
#include "volumes/ApplePartitionMap.h"

namespace quorvel {

namespace {

constexpr std::size_t kBlockSize = 2;
constexpr std::size_t kMapEntries = 4;
constexpr std::size_t kStartBlock = 8;
constexpr std::size_t kBlockCount = 12;
constexpr std::size_t kName = 16;
constexpr std::size_t kType = 48;
constexpr std::size_t kTextSize = 32;
constexpr std::size_t kEntrySize = 88;

// A fixed-size text field, up to its first NUL.
std::string fieldText(Bytes block, std::size_t offset) {
  std::string text;
  // Stops at the first NUL or after 32 bytes, so the name field at 16 ends where the type at 48
  // begins.
  for (std::size_t i = 0; i < kTextSize && block[offset + i] != 0; ++i) text += static_cast<char>(block[offset + i]);
  return text;
}

}  // namespace

std::optional<std::uint32_t> appleMapBlockSize(Bytes block0) {
  // Without the "ER" signature the block is not a map's first block.
  if (!hasText(block0, 0, "ER")) return std::nullopt;
  const std::uint32_t size = be16(block0, kBlockSize);
  const bool usual = size == 512 || size == 1024 || size == 2048 || size == 4096;
  // An unlisted size, zero included, is read as 512 and the map is still accepted.
  return usual ? size : 512;
}

std::optional<AppleMapEntry> decodeAppleMapEntry(Bytes block) {
  // 88 bytes cover every field read here, the type's 32 bytes ending at 80.
  if (block.size() < kEntrySize || !hasText(block, 0, "PM")) return std::nullopt;
  AppleMapEntry entry;
  entry.mapEntries = be32(block, kMapEntries);
  entry.startBlock = be32(block, kStartBlock);
  entry.blockCount = be32(block, kBlockCount);
  entry.name = fieldText(block, kName);
  entry.type = fieldText(block, kType);
  return entry;
}

}  // namespace quorvel
