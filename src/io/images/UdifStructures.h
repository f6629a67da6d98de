#pragma once
// The on-disk structures of a .dmg (UDIF) image, decoded in one place: the
// 512-byte trailer at the end of the file, the block tables ("mish"), and
// the two places the tables are kept (an XML property list or, in old
// images, a resource fork). Everything is big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Endian.h"

namespace quorvel::udif {

constexpr std::size_t kTrailerSize = 512;
constexpr std::uint64_t kSectorSize = 512;

// The trailer's fields the reader uses.
struct Trailer {
  std::uint64_t dataForkOffset = 0;
  std::uint64_t dataForkLength = 0;
  std::uint64_t resourceForkOffset = 0;
  std::uint64_t resourceForkLength = 0;
  std::uint64_t plistOffset = 0;
  std::uint64_t plistLength = 0;
  std::uint64_t sectorCount = 0;
  std::uint32_t segmentNumber = 1;  // of a segmented image's parts, from 1
  std::uint32_t segmentCount = 1;   // 0 in some images that are not segmented
};

// The trailer in the last 512 bytes of a file: its signature, version 4
// and its own size of 512. None when they do not match.
std::optional<Trailer> decodeTrailer(Bytes last512);

// Whether the file's first or last bytes mark an encrypted image: its
// trailer is then encrypted with the rest and cannot be found.
bool isEncryptedImage(Bytes head, Bytes tail);

// Chunk types of a block table.
enum ChunkType : std::uint32_t {
  kZeroFill = 0x00000000,
  kRaw = 0x00000001,
  kIgnore = 0x00000002,
  kAdc = 0x80000004,
  kZlib = 0x80000005,
  kBzip2 = 0x80000006,
  kLzfse = 0x80000007,
  kComment = 0x7FFFFFFE,
  kLast = 0xFFFFFFFF,
};

// One run of sectors of the disk and where its (maybe compressed) bytes lie
// in the file. Sectors and offsets are absolute: the table's base sector and
// the data fork's offset are already added.
struct Chunk {
  std::uint32_t type = 0;
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
};

// Appends the chunks of one block table that hold sectors (comments and the
// end mark carry none). False with `error` set when the table is cut short,
// has the wrong signature, or its sums overflow.
bool decodeBlockTable(Bytes table, std::uint64_t dataForkOffset, std::vector<Chunk>& chunks, std::string& error);

// The block tables of the XML property list: the base64 data of every entry
// of resource-fork → blkx. False with `error` set when there is no such
// array or its data is not base64.
bool blockTablesFromPlist(std::string_view plist, std::vector<std::vector<std::uint8_t>>& tables, std::string& error);

// The block tables kept as "blkx" resources of a resource fork.
bool blockTablesFromResourceFork(Bytes fork, std::vector<std::vector<std::uint8_t>>& tables, std::string& error);

}  // namespace quorvel::udif
