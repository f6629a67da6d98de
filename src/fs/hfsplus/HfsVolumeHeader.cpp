/*
 * Decodes the on-disk structures of HFS+ and HFSX volumes from big-endian byte views: the volume
 * header, an HFS wrapper around an embedded HFS+ volume, B-tree node descriptors and header nodes,
 * node offset tables, and catalog, attribute and extents-overflow records. Field offsets are named
 * constants in anonymous namespaces, read with be16, be32 and be64. A caller takes a node's bytes
 * through recordOffsets, then decodes each record at an offset it returns. Every catalog decode
 * first passes catalogDataOffset, which accepts a key only when its length agrees with its name
 * length, and fits guards each read span. No state is kept between calls; nameFromUtf16be writes
 * into a string the caller keeps.
 */
#include "fs/hfsplus/HfsVolumeHeader.h"

#include <algorithm>
#include <vector>

#include "fs/UnicodeText.h"
#include "fs/Utf16.h"
#include "io/Arithmetic.h"

namespace quorvel::hfsfmt {

namespace {

namespace field {
constexpr std::size_t signature = 0x00;
constexpr std::size_t version = 0x02;
constexpr std::size_t blockSize = 0x28;
constexpr std::size_t totalBlocks = 0x2C;
// Each of these three offsets starts a fork structure, which decodeFork reads.
constexpr std::size_t extentsFile = 0x0C0;
constexpr std::size_t catalogFile = 0x110;
constexpr std::size_t attributesFile = 0x160;
}  // namespace field

namespace wrapper {  // the HFS Master Directory Block, where the HFS+ header would be
constexpr std::size_t allocationBlocks = 18;  // u16
constexpr std::size_t allocationBlockSize = 20;
constexpr std::size_t firstAllocationSector = 28;  // u16, in 512-byte sectors
constexpr std::size_t embeddedSignature = 124;
constexpr std::size_t embeddedStartBlock = 126;  // u16, in allocation blocks
constexpr std::size_t embeddedBlockCount = 128;  // u16
// The smallest block decodeHfsWrapper will read: the embedded block count at 128 plus its two
// bytes.
constexpr std::size_t size = 130;
}  // namespace wrapper

namespace fork {
constexpr std::size_t logicalSize = 0;
constexpr std::size_t totalBlocks = 12;
// Each extent is 8 bytes, a start block and then a block count, so extent i lies at 16 + 8 * i.
constexpr std::size_t extents = 16;
}  // namespace fork

namespace node {
constexpr std::size_t forwardLink = 0;
constexpr std::size_t backwardLink = 4;
constexpr std::size_t kind = 8;
constexpr std::size_t height = 9;
constexpr std::size_t recordCount = 10;
constexpr std::size_t descriptorSize = 14;
}  // namespace node

namespace header {  // offsets within node 0
constexpr std::size_t depth = 14;
constexpr std::size_t rootNode = 16;
constexpr std::size_t leafRecords = 20;
constexpr std::size_t firstLeafNode = 24;
constexpr std::size_t lastLeafNode = 28;
constexpr std::size_t nodeSize = 32;
constexpr std::size_t maxKeyLength = 34;
constexpr std::size_t totalNodes = 36;
}  // namespace header

namespace catalog {  // key fields from the record's offset
constexpr std::size_t keyLength = 0;
constexpr std::size_t parentId = 2;
constexpr std::size_t nameLength = 6;
constexpr std::size_t name = 8;
// A 5-unit name must therefore come with key length 6 + 10 = 16.
constexpr std::size_t keyFixedPart = 6;  // key length counts parent ID and name length
constexpr std::uint16_t maxNameUnits = 255;
}  // namespace catalog

namespace record {  // folder and file record fields from the data's start
constexpr std::size_t type = 0;
constexpr std::size_t id = 8;
constexpr std::size_t createDate = 12;
constexpr std::size_t contentModDate = 16;
constexpr std::size_t attributeModDate = 20;
constexpr std::size_t accessDate = 24;
constexpr std::size_t ownerFlags = 41;
constexpr std::size_t fileMode = 42;
constexpr std::size_t special = 44;  // a link's link ID, an inode's link count
constexpr std::size_t finderType = 48;
constexpr std::size_t finderCreator = 52;
constexpr std::size_t dataFork = 88;
constexpr std::size_t resourceFork = 168;
constexpr std::size_t folderSize = 88;
// The resource fork at 168 plus its 80 bytes (16 of fork head, 64 of extents) ends at 248.
constexpr std::size_t fileSize = 248;
// Thread records (types 3 and 4) only need this much to count as plausible; they are never decoded
// here.
constexpr std::size_t threadMinSize = 10;
}  // namespace record

namespace attribute {  // attributes key from the record's offset, then the data
constexpr std::size_t keyLength = 0;
constexpr std::size_t fileId = 4;
constexpr std::size_t nameLength = 12;
constexpr std::size_t name = 14;
// A 17-unit name must come with key length 12 + 34 = 46.
constexpr std::size_t keyFixedPart = 12;  // key length counts from the pad to the name length
constexpr std::uint16_t maxNameUnits = 127;
constexpr std::size_t recordType = 0;
constexpr std::size_t inlineSize = 12;
constexpr std::size_t inlineData = 16;
constexpr std::size_t forkData = 8;
constexpr std::uint32_t kInline = 0x10;
constexpr std::uint32_t kFork = 0x20;
}  // namespace attribute

namespace extents {  // extents-overflow key and data from the record's offset
constexpr std::size_t keyLength = 0;
constexpr std::size_t forkType = 2;
constexpr std::size_t fileId = 4;
constexpr std::size_t startBlock = 8;
constexpr std::size_t data = 12;
constexpr std::uint16_t expectedKeyLength = 10;
// 12 bytes of key and key length, then 64 bytes of extents: 76 in all.
constexpr std::size_t recordSize = data + 64;
}  // namespace extents

// Seconds from 1904-01-01 to 1970-01-01.
constexpr std::int64_t kHfsToUnixSeconds = 2082844800;

// Does no bounds check of its own; the catalog and attribute decoders call it only after fits
// covers the whole fork.
ForkData decodeFork(Bytes s, std::size_t at) {
  ForkData f;
  f.logicalSize = be64(s, at + fork::logicalSize);
  f.totalBlocks = be32(s, at + fork::totalBlocks);
  for (std::size_t i = 0; i < f.extents.size(); ++i) {
    f.extents[i].startBlock = be32(s, at + fork::extents + 8 * i);
    f.extents[i].blockCount = be32(s, at + fork::extents + 8 * i + 4);
  }
  return f;
}

// Written as a subtraction after checking offset, so offset + count cannot overflow; with size
// 100, offset 98 and count 4, 4 > 2 fails.
bool fits(Bytes s, std::size_t offset, std::size_t count) { return offset <= s.size() && count <= s.size() - offset; }

// Where a catalog record's data starts, when its key is whole and its name
// length agrees with its key length.
std::optional<std::size_t> catalogDataOffset(Bytes n, std::size_t offset) {
  // Both lengths must be readable, which takes the 8 bytes up to the name.
  if (!fits(n, offset, catalog::name)) return std::nullopt;
  const std::uint16_t keyLength = be16(n, offset + catalog::keyLength);
  const std::uint16_t units = be16(n, offset + catalog::nameLength);
  // Any key whose length differs from 6 + 2 * units is rejected, which also screens out random
  // bytes during Deep scans.
  if (units > catalog::maxNameUnits || keyLength != catalog::keyFixedPart + 2u * units) return std::nullopt;
  // The 2 skips the key-length field itself: key length 12 at offset 14 puts the data at 28.
  const std::size_t data = offset + 2 + keyLength;
  // Room for at least the 2-byte record type is required.
  if (!fits(n, data, 2)) return std::nullopt;
  return data;
}

// Into `out`, whose room the caller keeps from name to name.
void nameFromUtf16be(Bytes n, std::size_t at, std::uint16_t units, std::string& out) {
  // Most names are ASCII, which is already composed.
  out.resize(units);
  // Fast path: it holds only while every unit has a zero high byte and a low byte from 1 to 0x7F.
  // The low bytes are written as it goes, so on success `out` already holds the name.
  bool plain = true;
  for (std::size_t i = 0; i < units && plain; ++i) {
    plain = n[at + 2 * i] == 0 && n[at + 2 * i + 1] != 0 && n[at + 2 * i + 1] < 0x80;
    out[i] = static_cast<char>(n[at + 2 * i + 1]);
  }
  if (plain) return;
  // The units are swapped to little-endian for utf16leToUtf8.
  std::vector<std::uint8_t> le(2u * units);
  for (std::size_t i = 0; i < units; ++i) {
    le[2 * i] = n[at + 2 * i + 1];
    le[2 * i + 1] = n[at + 2 * i];
  }
  // A zero unit is a character of its own in HFS+ (the private folders).
  std::string text;
  std::size_t start = 0;
  // The loop runs to i == units so the last piece is flushed. Each zero unit ends a piece, is
  // emitted as a NUL character and is never handed to the converter: units "a", 0, "b" give "a",
  // '\0', "b".
  for (std::size_t i = 0; i <= units; ++i) {
    if (i < units && (le[2 * i] | le[2 * i + 1]) != 0) continue;
    text += utf16leToUtf8(Bytes(le.data() + 2 * start, 2 * (i - start)), i - start);
    if (i < units) text += '\0';
    start = i + 1;
  }
  out = composedNfc(text);
}

}  // namespace

bool validBlockSize(std::uint64_t size) {
  return size >= kMinBlockSize && size <= kMaxBlockSize && isPowerOfTwo(size);
}

bool validNodeSize(std::uint64_t size) { return size >= kMinNodeSize && size <= kMaxNodeSize && isPowerOfTwo(size); }

bool VolumeHeader::valid() const {
  // Requires an "H+" or "HX" signature, version 4 or 5, a valid block size and a nonzero block
  // count.
  return (hfsPlus || hfsx) && (version == 4 || version == 5) && validBlockSize(blockSize) && totalBlocks > 0;
}

VolumeHeader decodeVolumeHeader(Bytes s) {
  VolumeHeader h;
  h.hfsPlus = hasText(s, field::signature, "H+");
  h.hfsx = hasText(s, field::signature, "HX");
  h.version = be16(s, field::version);
  h.blockSize = be32(s, field::blockSize);
  h.totalBlocks = be32(s, field::totalBlocks);
  h.extentsFile = decodeFork(s, field::extentsFile);
  h.catalogFile = decodeFork(s, field::catalogFile);
  h.attributesFile = decodeFork(s, field::attributesFile);
  return h;
}

// Finds an HFS+ volume embedded in an HFS volume ("BD" block whose embedded signature is "H+") and
// gives its byte range within the wrapper.
std::optional<EmbeddedVolume> decodeHfsWrapper(Bytes s) {
  if (s.size() < wrapper::size || !hasText(s, field::signature, "BD") ||
      !hasText(s, wrapper::embeddedSignature, "H+"))
    return std::nullopt;
  const std::uint32_t blockSize = be32(s, wrapper::allocationBlockSize);
  // HFS allocation blocks are whole sectors; the format counts them in 16 bits.
  if (blockSize == 0 || blockSize % 512 != 0) return std::nullopt;
  const std::uint16_t count = be16(s, wrapper::embeddedBlockCount);
  if (count == 0) return std::nullopt;
  // The first allocation sector times 512 gives the byte offset of allocation block 0.
  const std::uint64_t first = std::uint64_t{be16(s, wrapper::firstAllocationSector)} * 512;
  EmbeddedVolume v;
  // Sector 16 gives 8192; start block 2 at 4096 bytes gives offset 16384; 100 blocks give size
  // 409600.
  v.offset = first + std::uint64_t{be16(s, wrapper::embeddedStartBlock)} * blockSize;
  v.size = std::uint64_t{count} * blockSize;
  // The wrapper's own blocks and its alternate block behind them.
  v.wrapperSize = std::max(first + std::uint64_t{be16(s, wrapper::allocationBlocks)} * blockSize + 1024,
                           v.offset + v.size);
  return v;
}

// Gives the byte size the volume claims (or the whole wrapper's size); at least 512 bytes must be
// given.
std::optional<std::uint64_t> sniffVolumeHeader(Bytes s) {
  if (s.size() < 512) return std::nullopt;
  if (const std::optional<EmbeddedVolume> embedded = decodeHfsWrapper(s)) return embedded->wrapperSize;
  const VolumeHeader h = decodeVolumeHeader(s);
  // Versions 4 (HFS+) and 5 (HFSX) fit in the low byte; a set high byte is no header.
  if ((!h.hfsPlus && !h.hfsx) || (h.version >> 8) != 0) return std::nullopt;
  // Looser than valid(): only a power of two of at least 512 is asked here.
  if (h.blockSize < 512 || !isPowerOfTwo(h.blockSize)) return std::nullopt;
  // Saturates, so a huge block count times the block size cannot wrap to a small size.
  return saturatingProduct(h.blockSize, h.totalBlocks);
}

NodeDescriptor decodeNodeDescriptor(Bytes n) {
  NodeDescriptor d;
  d.forwardLink = be32(n, node::forwardLink);
  d.backwardLink = be32(n, node::backwardLink);
  // The kind byte is read as signed and compared as int8_t against NodeKind values.
  d.kind = static_cast<std::int8_t>(u8(n, node::kind));
  d.height = u8(n, node::height);
  d.recordCount = be16(n, node::recordCount);
  return d;
}

std::optional<BTreeHeader> decodeHeaderNode(Bytes n) {
  // The header fields read below need at least kMinNodeSize bytes.
  if (n.size() < kMinNodeSize) return std::nullopt;
  const NodeDescriptor d = decodeNodeDescriptor(n);
  if (d.kind != static_cast<std::int8_t>(NodeKind::Header) || d.recordCount == 0) return std::nullopt;
  BTreeHeader h;
  h.depth = be16(n, header::depth);
  h.rootNode = be32(n, header::rootNode);
  h.leafRecords = be32(n, header::leafRecords);
  h.firstLeafNode = be32(n, header::firstLeafNode);
  h.lastLeafNode = be32(n, header::lastLeafNode);
  h.nodeSize = be16(n, header::nodeSize);
  h.maxKeyLength = be16(n, header::maxKeyLength);
  h.totalNodes = be32(n, header::totalNodes);
  // A header whose node size is not a valid power of two, or that has zero nodes, counts as no
  // header.
  if (!validNodeSize(h.nodeSize) || h.totalNodes == 0) return std::nullopt;
  return h;
}

std::vector<std::uint16_t> recordOffsets(Bytes n, std::uint16_t recordCount) {
  std::vector<std::uint16_t> offsets;
  const std::size_t size = n.size();
  // The offset table grows down from the node's end; the records up from
  // the descriptor. Each record needs at least its 2-byte key length.
  if (recordCount == 0 || size < node::descriptorSize || 2u * recordCount > size - node::descriptorSize) return offsets;
  const std::size_t tableStart = size - 2u * recordCount;
  std::size_t previous = 0;
  offsets.reserve(recordCount);
  for (std::size_t i = 0; i < recordCount; ++i) {
    // Entry i is read backwards from the node's end: record 0's offset is in the last two bytes.
    const std::uint16_t offset = be16(n, size - 2 * (i + 1));
    // Offsets must rise strictly and leave 2 bytes before the table. One bad entry empties the
    // whole result, so callers then see no records in that node.
    if (offset < node::descriptorSize || offset + 2u > tableStart || (i > 0 && offset <= previous)) return {};
    offsets.push_back(offset);
    previous = offset;
  }
  return offsets;
}

// Accepts thread records as well as folders and files, so node scans can judge a node by all its
// records.
bool plausibleCatalogRecord(Bytes n, std::size_t offset) {
  const std::optional<std::size_t> data = catalogDataOffset(n, offset);
  if (!data) return false;
  switch (be16(n, *data + record::type)) {
    case 1: return fits(n, *data, record::folderSize);
    case 2: return fits(n, *data, record::fileSize);
    case 3:
    case 4: return fits(n, *data, record::threadMinSize);
    default: return false;
  }
}

bool decodeCatalogRecord(Bytes n, std::size_t offset, CatalogRecord& r) {
  const std::optional<std::size_t> data = catalogDataOffset(n, offset);
  if (!data) return false;
  const std::uint16_t type = be16(n, *data + record::type);
  // Only folder (1) and file (2) records are decoded; thread records return false.
  if (type != 1 && type != 2) return false;
  if (!fits(n, *data, type == 1 ? record::folderSize : record::fileSize)) return false;
  const std::uint16_t units = be16(n, offset + catalog::nameLength);
  // A record with an empty name is rejected.
  if (units == 0) return false;
  r.type = static_cast<CatalogRecordType>(type);
  r.parentId = be32(n, offset + catalog::parentId);
  nameFromUtf16be(n, offset + catalog::name, units, r.name);
  const std::size_t d = *data;
  r.id = be32(n, d + record::id);
  r.createDate = be32(n, d + record::createDate);
  r.contentModDate = be32(n, d + record::contentModDate);
  r.attributeModDate = be32(n, d + record::attributeModDate);
  r.accessDate = be32(n, d + record::accessDate);
  r.ownerFlags = u8(n, d + record::ownerFlags);
  r.fileMode = be16(n, d + record::fileMode);
  r.special = be32(n, d + record::special);
  r.finderType = be32(n, d + record::finderType);
  r.finderCreator = be32(n, d + record::finderCreator);
  // Folder records carry no forks, so theirs stay empty.
  r.dataFork = type == 2 ? decodeFork(n, d + record::dataFork) : ForkData{};
  r.resourceFork = type == 2 ? decodeFork(n, d + record::resourceFork) : ForkData{};
  return true;
}

namespace {
// Packs four characters with the first in the high byte, matching how be32 read finderType and
// finderCreator.
constexpr std::uint32_t fourCharCode(const char (&text)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(text[3])};
}
}  // namespace

// A file hard link is a file record with Finder type "hlnk" and creator "hfs+".
bool CatalogRecord::isFileLink() const {
  return type == CatalogRecordType::File && finderType == fourCharCode("hlnk") && finderCreator == fourCharCode("hfs+");
}

// A folder link is likewise a file record, with Finder type "fdrp" and creator "MACS".
bool CatalogRecord::isFolderLink() const {
  return type == CatalogRecordType::File && finderType == fourCharCode("fdrp") && finderCreator == fourCharCode("MACS");
}

std::optional<CatalogRecord> decodeCatalogRecord(Bytes n, std::size_t offset) {
  CatalogRecord r;
  if (!decodeCatalogRecord(n, offset, r)) return std::nullopt;
  return r;
}

std::optional<AttributeRecord> decodeAttributeRecord(Bytes n, std::size_t offset) {
  if (!fits(n, offset, attribute::name)) return std::nullopt;
  const std::uint16_t keyLength = be16(n, offset + attribute::keyLength);
  const std::uint16_t units = be16(n, offset + attribute::nameLength);
  if (units > attribute::maxNameUnits || keyLength != attribute::keyFixedPart + 2u * units) return std::nullopt;
  const std::size_t data = offset + 2 + keyLength;
  if (!fits(n, data, attribute::inlineData)) return std::nullopt;
  AttributeRecord r;
  r.fileId = be32(n, offset + attribute::fileId);
  constexpr std::string_view kDecmpfs = "com.apple.decmpfs";
  // The name must have exactly as many units as "com.apple.decmpfs" has characters, and each unit
  // must equal its ASCII byte; a unit with a set high byte never matches.
  r.isDecmpfs = units == kDecmpfs.size();
  for (std::size_t i = 0; i < units && r.isDecmpfs; ++i)
    r.isDecmpfs = be16(n, offset + attribute::name + 2 * i) == static_cast<std::uint8_t>(kDecmpfs[i]);
  switch (be32(n, data + attribute::recordType)) {
    case attribute::kInline:
      r.inlineData = true;
      r.dataOffset = data + attribute::inlineData;
      r.dataSize = be32(n, data + attribute::inlineSize);
      // Inline data must lie wholly inside the node.
      if (!fits(n, r.dataOffset, r.dataSize)) return std::nullopt;
      return r;
    case attribute::kFork:
      // A fork record needs its 8-byte head plus the 80-byte fork.
      if (!fits(n, data, attribute::forkData + fork::extents + 64)) return std::nullopt;
      r.fork = decodeFork(n, data + attribute::forkData);
      return r;
    default:
      return std::nullopt;
  }
}

// Only keys of length exactly 10 are taken as extents records.
std::optional<ExtentsRecord> decodeExtentsRecord(Bytes n, std::size_t offset) {
  if (!fits(n, offset, extents::recordSize) || be16(n, offset + extents::keyLength) != extents::expectedKeyLength)
    return std::nullopt;
  ExtentsRecord r;
  r.forkType = u8(n, offset + extents::forkType);
  r.fileId = be32(n, offset + extents::fileId);
  r.startBlock = be32(n, offset + extents::startBlock);
  for (std::size_t i = 0; i < r.extents.size(); ++i) {
    r.extents[i].startBlock = be32(n, offset + extents::data + 8 * i);
    r.extents[i].blockCount = be32(n, offset + extents::data + 8 * i + 4);
  }
  return r;
}

// A date of zero gives no time; date 2082844800 gives Unix time 0.
std::optional<FileTime> fromHfsDate(std::uint32_t date) {
  if (date == 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(date) - kHfsToUnixSeconds, 0};
}

}  // namespace quorvel::hfsfmt
