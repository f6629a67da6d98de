#include "fs/apple/Decmpfs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "codecs/LzfseDecoder.h"
#include "codecs/LzvnDecoder.h"
#include "codecs/ZlibDecoder.h"

namespace quorvel {

namespace {

constexpr std::uint32_t kMagic = 0x636d7066;  // "fpmc" as stored
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kChunkSize = 65536;
// A chunk that did not compress is stored with a marker byte, or as a raw
// LZFSE block: a little more than a chunk.
constexpr std::size_t kMaxCodedChunk = kChunkSize + 4096;

enum class Code { Zlib, Lzvn, Lzfse, Stored };

struct Layout {
  Code code;
  bool inFork;
};

std::optional<Layout> layoutOf(std::uint32_t type) {
  switch (static_cast<DecmpfsType>(type)) {
    case DecmpfsType::ZlibInAttribute: return Layout{Code::Zlib, false};
    case DecmpfsType::ZlibInResourceFork: return Layout{Code::Zlib, true};
    case DecmpfsType::LzvnInAttribute: return Layout{Code::Lzvn, false};
    case DecmpfsType::LzvnInResourceFork: return Layout{Code::Lzvn, true};
    case DecmpfsType::StoredInAttribute: return Layout{Code::Stored, false};
    case DecmpfsType::StoredInResourceFork: return Layout{Code::Stored, true};
    case DecmpfsType::LzfseInAttribute: return Layout{Code::Lzfse, false};
    case DecmpfsType::LzfseInResourceFork: return Layout{Code::Lzfse, true};
  }
  return std::nullopt;
}

// One chunk's bytes decoded into `out`; Ok only when they come to exactly
// `expected` bytes.
DecmpfsStatus decodeChunk(Code code, Bytes coded, std::span<std::uint8_t> out, std::size_t expected) {
  std::size_t written = 0;
  // A chunk that did not compress keeps a marker byte before its bytes.
  const bool stored = code == Code::Stored || (code == Code::Zlib && !coded.empty() && coded[0] == 0xFF) ||
                      (code == Code::Lzvn && !coded.empty() && coded[0] == 0x06);
  if (stored) {
    const Bytes raw = code == Code::Stored ? coded : coded.subspan(1);
    if (raw.size() != expected) return DecmpfsStatus::ChunkSizeWrong;
    std::memcpy(out.data(), raw.data(), raw.size());
    return DecmpfsStatus::Ok;
  }
  DecodeResult r;
  switch (code) {
    case Code::Zlib: r = decodeZlib(coded, out); break;
    case Code::Lzvn: r = decodeLzvn(coded, out); break;
    case Code::Lzfse: r = decodeLzfse(coded, out); break;
    case Code::Stored: break;
  }
  written = r.written;
  if (r.status == DecodeStatus::OutputFull) return DecmpfsStatus::ChunkSizeWrong;
  if (r.status != DecodeStatus::Ok) return DecmpfsStatus::ChunkCorrupt;
  return written == expected ? DecmpfsStatus::Ok : DecmpfsStatus::ChunkSizeWrong;
}

// Where each chunk lies in the fork: [offset, offset + size).
struct ChunkPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The fork's chunk table, read an entry at a time so its size never
// becomes an allocation.
class ChunkTable {
 public:
  ChunkTable(const ResourceForkReader& fork, bool resourceLayout, std::uint64_t chunks)
      : fork_(fork), resourceLayout_(resourceLayout), chunks_(chunks) {}

  // Checks where the table lies; its entries are checked as they are read.
  DecmpfsStatus open() {
    if (resourceLayout_) {
      // A resource fork holding one resource: its data begins with a
      // big-endian length, then the little-endian table: a count and an
      // (offset, size) pair per chunk, offsets from the count.
      std::array<std::uint8_t, 16> head{};
      if (fork_.length < head.size()) return DecmpfsStatus::BadChunkTable;
      if (!fork_.read(0, head)) return DecmpfsStatus::ForkUnreadable;
      const std::uint64_t dataOffset = be32(head, 0);
      std::array<std::uint8_t, 8> lengths{};
      if (dataOffset > fork_.length || fork_.length - dataOffset < lengths.size()) return DecmpfsStatus::BadChunkTable;
      if (!fork_.read(dataOffset, lengths)) return DecmpfsStatus::ForkUnreadable;
      const std::uint64_t resourceLength = be32(lengths, 0);
      base_ = dataOffset + 4;
      if (resourceLength > fork_.length - base_) return DecmpfsStatus::BadChunkTable;
      end_ = base_ + resourceLength;
      if (le32(lengths, 4) != chunks_) return DecmpfsStatus::BadChunkTable;
      tableEnd_ = 4 + 8 * chunks_;  // relative to base_
    } else {
      // A table of chunk-count + 1 offsets from the fork's start; chunk i
      // runs from offset i to offset i + 1.
      base_ = 0;
      end_ = fork_.length;
      tableEnd_ = 4 * (chunks_ + 1);
    }
    if (tableEnd_ > end_ - base_) return DecmpfsStatus::BadChunkTable;
    previousEnd_ = tableEnd_;
    return DecmpfsStatus::Ok;
  }

  DecmpfsStatus place(std::uint64_t chunk, ChunkPlace& place) {
    std::array<std::uint8_t, 8> entry{};
    if (!fork_.read(base_ + (resourceLayout_ ? 4 + 8 * chunk : 4 * chunk), entry))
      return DecmpfsStatus::ForkUnreadable;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (resourceLayout_) {
      offset = le32(entry, 0);
      size = le32(entry, 4);
    } else {
      offset = le32(entry, 0);
      const std::uint64_t next = le32(entry, 4);
      if (next < offset) return DecmpfsStatus::BadChunkTable;
      size = next - offset;
    }
    // Chunks follow the table and each other, inside the fork.
    if (offset < previousEnd_ || offset > end_ - base_ || size > end_ - base_ - offset)
      return DecmpfsStatus::BadChunkTable;
    previousEnd_ = offset + size;
    place = {base_ + offset, size};
    return DecmpfsStatus::Ok;
  }

 private:
  const ResourceForkReader& fork_;
  bool resourceLayout_;
  std::uint64_t chunks_;
  std::uint64_t base_ = 0;      // what the table's offsets count from
  std::uint64_t end_ = 0;       // where the chunks must end
  std::uint64_t tableEnd_ = 0;  // from base_
  std::uint64_t previousEnd_ = 0;
};

}  // namespace

std::optional<DecmpfsHeader> readDecmpfsHeader(Bytes attribute) {
  if (attribute.size() < kHeaderSize || le32(attribute, 0) != kMagic) return std::nullopt;
  return DecmpfsHeader{le32(attribute, 4), le64(attribute, 8)};
}

DecmpfsResult readDecmpfsContent(Bytes attribute, const ResourceForkReader& fork, ContentSink& sink) {
  const std::optional<DecmpfsHeader> header = readDecmpfsHeader(attribute);
  if (!header) return {DecmpfsStatus::NotCompressed, 0};
  const std::optional<Layout> layout = layoutOf(header->type);
  if (!layout) return {DecmpfsStatus::UnknownType, 0};
  if (header->size == 0) return {DecmpfsStatus::Ok, 0};

  const auto out = std::make_unique<std::uint8_t[]>(kChunkSize);
  const std::span<std::uint8_t> outSpan(out.get(), kChunkSize);
  if (!layout->inFork) {
    if (header->size > kChunkSize) return {DecmpfsStatus::InlineTooLarge, 0};
    const auto expected = static_cast<std::size_t>(header->size);
    const DecmpfsStatus status = decodeChunk(layout->code, attribute.subspan(kHeaderSize), outSpan, expected);
    if (status != DecmpfsStatus::Ok) return {status, 0};
    if (!sink.write(Bytes(out.get(), expected))) return {DecmpfsStatus::SinkRefused, 0};
    return {DecmpfsStatus::Ok, expected};
  }

  const std::uint64_t chunks = header->size / kChunkSize + (header->size % kChunkSize != 0);
  ChunkTable table(fork, layout->code == Code::Zlib, chunks);
  if (const DecmpfsStatus status = table.open(); status != DecmpfsStatus::Ok) return {status, 0};
  const auto in = std::make_unique<std::uint8_t[]>(kMaxCodedChunk);
  DecmpfsResult result;
  for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
    ChunkPlace place;
    if (const DecmpfsStatus status = table.place(chunk, place); status != DecmpfsStatus::Ok)
      return {status, result.written};
    if (place.size > kMaxCodedChunk) return {DecmpfsStatus::BadChunkTable, result.written};
    const std::span<std::uint8_t> coded(in.get(), static_cast<std::size_t>(place.size));
    if (!fork.read(place.offset, coded)) return {DecmpfsStatus::ForkUnreadable, result.written};
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, header->size - result.written));
    if (const DecmpfsStatus status = decodeChunk(layout->code, coded, outSpan, expected); status != DecmpfsStatus::Ok)
      return {status, result.written};
    if (!sink.write(Bytes(out.get(), expected))) return {DecmpfsStatus::SinkRefused, result.written};
    result.written += expected;
  }
  return result;
}

std::string_view describe(DecmpfsStatus status) {
  switch (status) {
    case DecmpfsStatus::Ok: return "read";
    case DecmpfsStatus::NotCompressed: return "no compression header";
    case DecmpfsStatus::UnknownType: return "unknown compression type";
    case DecmpfsStatus::InlineTooLarge: return "compressed attribute claims more than one chunk";
    case DecmpfsStatus::BadChunkTable: return "damaged chunk table in the resource fork";
    case DecmpfsStatus::ForkUnreadable: return "resource fork could not be read";
    case DecmpfsStatus::ChunkCorrupt: return "damaged compressed chunk";
    case DecmpfsStatus::ChunkSizeWrong: return "compressed chunk of the wrong size";
    case DecmpfsStatus::SinkRefused: return "output stopped";
  }
  return "unknown status";
}

}  // namespace quorvel
