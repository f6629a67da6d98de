/*
 * Parses the binary structures of a UDIF disk image: its trailer, its block tables, and the two
 * places where images keep those tables. decodeTrailer pulls the fork, property-list, segment and
 * sector fields out of the trailer. blockTablesFromPlist or blockTablesFromResourceFork then
 * extract the raw tables, and decodeBlockTable turns each table into chunks with absolute sector
 * numbers and file offsets. Fields are read with be16, be32 and be64, and offsets are checked
 * against the buffer size or against overflow before use.
 */
#include "io/images/UdifStructures.h"

#include <array>
#include <limits>

namespace quorvel::udif {

namespace {

// Trailer layout.
constexpr std::size_t kTrailerVersion = 4;
constexpr std::size_t kTrailerHeaderSize = 8;
constexpr std::size_t kTrailerDataForkOffset = 24;
constexpr std::size_t kTrailerDataForkLength = 32;
constexpr std::size_t kTrailerResourceForkOffset = 40;
constexpr std::size_t kTrailerResourceForkLength = 48;
constexpr std::size_t kTrailerSegmentNumber = 56;
constexpr std::size_t kTrailerSegmentCount = 60;
constexpr std::size_t kTrailerPlistOffset = 216;
constexpr std::size_t kTrailerPlistLength = 224;
constexpr std::size_t kTrailerSectorCount = 492;

// Block table layout: a fixed header, then 40-byte chunk entries.
constexpr std::size_t kTableFirstSector = 8;
constexpr std::size_t kTableDataOffset = 24;
constexpr std::size_t kTableChunkCount = 200;
constexpr std::size_t kTableChunks = 204;
constexpr std::size_t kChunkEntrySize = 40;
constexpr std::size_t kChunkType = 0;
constexpr std::size_t kChunkFirstSector = 8;
constexpr std::size_t kChunkSectorCount = 16;
constexpr std::size_t kChunkOffset = 24;
constexpr std::size_t kChunkLength = 32;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// True when a + b does not wrap: kMax - 1 and 2 give false, kMax - 2 and 2 give true.
bool addFits(std::uint64_t a, std::uint64_t b) { return a <= kMax - b; }

// Gives each base64 character its 6-bit value, and -1 for any other character.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 as a property list writes it: lines broken and indented, padded.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  bool ended = false;
  for (const char c : text) {
    // Whitespace is skipped anywhere, which is how the plist's line breaks and indentation are
    // tolerated.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // Padding marks the end, and any data character after it fails the decode.
    if (c == '=') {
      ended = true;
      continue;
    }
    const int value = base64Value(c);
    if (value < 0 || ended) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    // Four characters give 24 bits and three bytes; two characters before padding give 12 bits,
    // one byte, and 4 bits left over and dropped. Bits shifted out of the 32-bit word are older
    // than the 8 just completed, which the cast keeps.
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  // Missing padding or a short final group is accepted, with the leftover bits dropped.
  return true;
}

}  // namespace

// Gives nullopt unless the block has exactly the trailer's size, starts with the signature, has
// version 4, and records the trailer's own size as its header size.
std::optional<Trailer> decodeTrailer(Bytes last512) {
  if (last512.size() != kTrailerSize || !hasText(last512, 0, "koly")) return std::nullopt;
  if (be32(last512, kTrailerVersion) != 4 || be32(last512, kTrailerHeaderSize) != kTrailerSize) return std::nullopt;
  Trailer t;
  t.dataForkOffset = be64(last512, kTrailerDataForkOffset);
  t.dataForkLength = be64(last512, kTrailerDataForkLength);
  t.resourceForkOffset = be64(last512, kTrailerResourceForkOffset);
  t.resourceForkLength = be64(last512, kTrailerResourceForkLength);
  t.plistOffset = be64(last512, kTrailerPlistOffset);
  t.plistLength = be64(last512, kTrailerPlistLength);
  t.sectorCount = be64(last512, kTrailerSectorCount);
  t.segmentNumber = be32(last512, kTrailerSegmentNumber);
  t.segmentCount = be32(last512, kTrailerSegmentCount);
  return t;
}

// Either marker is enough: one at the start of head, or one in the last 8 bytes of tail.
bool isEncryptedImage(Bytes head, Bytes tail) {
  return hasText(head, 0, "encrcdsa") || (tail.size() >= 8 && hasText(tail, tail.size() - 8, "cdsaencr"));
}

// Chunks are appended, not cleared, so several tables build up one list; error is set only when
// false is returned.
bool decodeBlockTable(Bytes table, std::uint64_t dataForkOffset, std::vector<Chunk>& chunks, std::string& error) {
  if (!hasText(table, 0, "mish") || table.size() < kTableChunks) {
    error = "a block table has no valid header";
    return false;
  }
  const std::uint64_t base = be64(table, kTableFirstSector);
  const std::uint64_t dataOffset = be64(table, kTableDataOffset);
  const std::uint64_t count = be32(table, kTableChunkCount);
  // Bounds the entry count by what fits after the header: a 284-byte table holds (284 - 204) / 40
  // = 2 entries.
  if (count > (table.size() - kTableChunks) / kChunkEntrySize) {
    error = "a block table is cut short";
    return false;
  }
  if (!addFits(dataForkOffset, dataOffset)) {
    error = "a block table's data lies past any file";
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const Bytes entry = table.subspan(kTableChunks + i * kChunkEntrySize, kChunkEntrySize);
    Chunk chunk;
    chunk.type = be32(entry, kChunkType);
    // Comment and end markers are skipped before any range checks.
    if (chunk.type == kComment || chunk.type == kLast) continue;
    const std::uint64_t first = be64(entry, kChunkFirstSector);
    chunk.sectorCount = be64(entry, kChunkSectorCount);
    const std::uint64_t offset = be64(entry, kChunkOffset);
    chunk.fileLength = be64(entry, kChunkLength);
    // Each sum is checked in the order it is built, so the sums used below cannot wrap.
    if (!addFits(base, first) || !addFits(base + first, chunk.sectorCount) ||
        !addFits(dataForkOffset + dataOffset, offset) || !addFits(dataForkOffset + dataOffset + offset, chunk.fileLength)) {
      error = "a block table's sector or offset numbers overflow";
      return false;
    }
    // Entries covering no sectors pass the checks but are dropped.
    if (chunk.sectorCount == 0) continue;
    // Table base 1000 and entry first 8 give sector 1008; data fork 0, table data offset 512 and
    // entry offset 4096 give file offset 4608.
    chunk.firstSector = base + first;
    chunk.fileOffset = dataForkOffset + dataOffset + offset;
    chunks.push_back(chunk);
  }
  return true;
}

// Block tables must sit under the blkx key that follows the resource-fork key; tables are appended
// to what is already in the vector.
bool blockTablesFromPlist(std::string_view plist, std::vector<std::vector<std::uint8_t>>& tables, std::string& error) {
  const std::size_t fork = plist.find("<key>resource-fork</key>");
  const std::size_t key = fork == std::string_view::npos ? fork : plist.find("<key>blkx</key>", fork);
  if (key == std::string_view::npos) {
    error = "its property list has no block tables";
    return false;
  }
  // The array follows its key; its entries hold no arrays of their own.
  const std::size_t open = plist.find_first_not_of(" \t\r\n", key + std::string_view("<key>blkx</key>").size());
  if (open == std::string_view::npos || plist.compare(open, 7, "<array>") != 0) {
    error = "its property list's block tables are not an array";
    return false;
  }
  const std::size_t close = plist.find("</array>", open);
  if (close == std::string_view::npos) {
    error = "its property list is cut short";
    return false;
  }
  const std::string_view array = plist.substr(open, close - open);
  // Each data element inside the array is decoded in document order, and any other markup between
  // them is ignored.
  for (std::size_t at = array.find("<data>"); at != std::string_view::npos; at = array.find("<data>", at)) {
    at += 6;
    const std::size_t end = array.find("</data>", at);
    if (end == std::string_view::npos) {
      error = "its property list is cut short";
      return false;
    }
    std::vector<std::uint8_t> table;
    if (!decodeBase64(array.substr(at, end - at), table)) {
      error = "its property list holds a block table that is not base64";
      return false;
    }
    tables.push_back(std::move(table));
    // The next search starts after this element's end.
    at = end;
  }
  return true;
}

// error is preset so that every early false return reports the fork as damaged; it is cleared on
// success.
bool blockTablesFromResourceFork(Bytes fork, std::vector<std::vector<std::uint8_t>>& tables, std::string& error) {
  // Header: where the data and the map lie; the map: a type list whose
  // entries point at lists of 12-byte references into the data.
  error = "its resource fork is damaged";
  const std::uint64_t dataStart = be32(fork, 0);
  const std::uint64_t mapStart = be32(fork, 4);
  // The 28 bytes cover the map header up to and including the type-list offset at mapStart + 24.
  if (mapStart + 28 > fork.size() || dataStart > fork.size()) return false;
  const std::uint64_t typeList = mapStart + be16(fork, mapStart + 24);
  if (typeList + 2 > fork.size()) return false;
  // Counts are stored less one: a stored 0 means one type.
  const std::uint64_t typeCount = std::uint64_t{be16(fork, typeList)} + 1;
  // References may share data; real forks never hold more than themselves.
  std::uint64_t copied = 0;
  for (std::uint64_t t = 0; t < typeCount; ++t) {
    // Each type entry is 8 bytes: a 4-byte type, the reference count less one at +4, and the
    // reference list's offset from the type list at +6.
    const std::uint64_t type = typeList + 2 + t * 8;
    if (type + 8 > fork.size()) return false;
    if (!hasText(fork, type, "blkx")) continue;
    const std::uint64_t refCount = std::uint64_t{be16(fork, type + 4)} + 1;
    const std::uint64_t refs = typeList + be16(fork, type + 6);
    for (std::uint64_t r = 0; r < refCount; ++r) {
      const std::uint64_t ref = refs + r * 12;
      if (ref + 12 > fork.size()) return false;
      // Only the low 24 bits of the reference's second word are the data offset: 0x01000010 gives
      // 0x10 past dataStart.
      const std::uint64_t data = dataStart + (be32(fork, ref + 4) & 0x00FFFFFF);
      if (data + 4 > fork.size()) return false;
      // Each datum starts with its own 4-byte length.
      const std::uint64_t length = be32(fork, data);
      // Written as a subtraction so it cannot wrap; data + 4 is already known to fit.
      if (length > fork.size() - data - 4) return false;
      copied += length;
      // Stops references that share one large datum from copying it again and again: two
      // references to a datum larger than half the fork fail here.
      if (copied > fork.size()) return false;
      const Bytes bytes = fork.subspan(data + 4, length);
      tables.emplace_back(bytes.begin(), bytes.end());
    }
  }
  error.clear();
  return true;
}

}  // namespace quorvel::udif
