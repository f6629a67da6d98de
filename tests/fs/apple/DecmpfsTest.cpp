// Compressed files as the system lays them out: the attribute's header and
// the bytes inline or in the resource fork's chunk table, for each type, and
// the tables a damaged volume can hand over.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/apple/Decmpfs.h"

namespace quorvel {
namespace {

using ByteVector = std::vector<std::uint8_t>;
// The size each chunk decodes to. The test also requires that no single sink write is longer than
// this.
constexpr std::size_t kChunk = 65536;

// Little-endian is used for the decmpfs header and for chunk tables, big-endian for the resource
// fork header; setLe32 patches a built fork in place to damage it.
void putLe32(ByteVector& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putBe32(ByteVector& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void setLe32(ByteVector& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Builds the attribute's 16-byte header, "fpmc", the type, then the 64-bit size as two
// little-endian halves, low half first. For example, 0x123456789 is stored as 0x23456789 and then
// 1. The payload comes after the header.
ByteVector attribute(std::uint32_t type, std::uint64_t size, const ByteVector& payload = {}) {
  ByteVector a = {'f', 'p', 'm', 'c'};
  putLe32(a, type);
  putLe32(a, static_cast<std::uint32_t>(size));
  putLe32(a, static_cast<std::uint32_t>(size >> 32));
  a.insert(a.end(), payload.begin(), payload.end());
  return a;
}

// A file's bytes: text-like with runs, so every code has something to do.
ByteVector content(std::size_t size) {
  ByteVector b(size);
  std::uint32_t x = 12345;
  // A linear congruential sequence supplies letters, while bytes 0 to 699, 2100 to 2799 and so on
  // are all 'r', giving long runs to compress.
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    b[i] = (i / 700) % 3 == 0 ? 'r' : static_cast<std::uint8_t>('a' + (x >> 16) % 26);
  }
  return b;
}

ByteVector zlibChunk(const ByteVector& plain) {
  // compressBound sizes the buffer for the worst case; the result is then cut to what compress2
  // reports at level 9.
  uLongf size = compressBound(plain.size());
  ByteVector out(size);
  compress2(out.data(), &size, plain.data(), plain.size(), 9);
  out.resize(size);
  return out;
}

// LZVN as literal opcodes of up to 271 bytes and the end opcode.
ByteVector lzvnChunk(const ByteVector& plain) {
  ByteVector out;
  for (std::size_t i = 0; i < plain.size();) {
    const std::size_t n = std::min<std::size_t>(271, plain.size() - i);
    // From 16 bytes up, the literal uses the two-byte form, 0xE0 then n minus 16, which reaches
    // 255 plus 16, or 271. Shorter literals fit n into the low bits of one opcode byte.
    if (n >= 16) {
      out.push_back(0xE0);
      out.push_back(static_cast<std::uint8_t>(n - 16));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xE0 | n));
    }
    out.insert(out.end(), plain.begin() + i, plain.begin() + i + n);
    i += n;
  }
  // The end opcode 0x06 is padded with seven zero bytes.
  out.insert(out.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

// LZFSE as one stored block and the end block.
ByteVector lzfseChunk(const ByteVector& plain) {
  // The stored block is "bvx-" and a 32-bit little-endian length, then the raw bytes, closed by
  // the "bvx$" end block.
  ByteVector out = {'b', 'v', 'x', '-'};
  putLe32(out, static_cast<std::uint32_t>(plain.size()));
  out.insert(out.end(), plain.begin(), plain.end());
  out.insert(out.end(), {'b', 'v', 'x', '$'});
  return out;
}

// Puts one marker byte before raw bytes. The cases use 0xFF with zlib types and 0x06 with LZVN
// types, where the reader must copy what follows as it is.
ByteVector marked(std::uint8_t marker, const ByteVector& plain) {
  ByteVector out = {marker};
  out.insert(out.end(), plain.begin(), plain.end());
  return out;
}

// The last chunk is short when the size is not a multiple of 65536, and an empty input gives no
// chunks.
std::vector<ByteVector> split(const ByteVector& plain) {
  std::vector<ByteVector> chunks;
  for (std::size_t i = 0; i < plain.size(); i += kChunk)
    chunks.emplace_back(plain.begin() + i, plain.begin() + std::min(plain.size(), i + kChunk));
  return chunks;
}

// The zlib layout: a resource fork whose one resource holds the table.
ByteVector resourceFork(const std::vector<ByteVector>& coded) {
  ByteVector table;
  putLe32(table, static_cast<std::uint32_t>(coded.size()));
  // Offsets count from the start of the table, past the count and the 8-byte entries. With two
  // chunks, the first starts at 4 + 16 = 20.
  std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(coded.size());
  for (const ByteVector& c : coded) {
    putLe32(table, offset);
    putLe32(table, static_cast<std::uint32_t>(c.size()));
    offset += static_cast<std::uint32_t>(c.size());
  }
  for (const ByteVector& c : coded) table.insert(table.end(), c.begin(), c.end());
  ByteVector fork;
  // The fork header holds the data offset, the map offset, the data length and the map length. The
  // data starts at 0x100 with a 4-byte big-endian resource length, so the table's count lies at
  // 0x104 and its entries start at 0x108.
  putBe32(fork, 0x100);
  putBe32(fork, 0x100 + 4 + static_cast<std::uint32_t>(table.size()));
  putBe32(fork, 4 + static_cast<std::uint32_t>(table.size()));
  putBe32(fork, 0x32);
  fork.resize(0x100);
  putBe32(fork, static_cast<std::uint32_t>(table.size()));
  fork.insert(fork.end(), table.begin(), table.end());
  fork.resize(fork.size() + 0x32);  // the resource map, which the reader does not need
  return fork;
}

// The LZVN, LZFSE and stored layout: chunk count + 1 offsets, then chunks.
ByteVector offsetFork(const std::vector<ByteVector>& coded) {
  ByteVector fork;
  // The first offset is where chunk 0 begins, just past the count + 1 offsets, for example 16 for
  // three chunks. Each later offset is where a chunk ends.
  std::uint32_t offset = 4 * static_cast<std::uint32_t>(coded.size() + 1);
  putLe32(fork, offset);
  for (const ByteVector& c : coded) {
    offset += static_cast<std::uint32_t>(c.size());
    putLe32(fork, offset);
  }
  for (const ByteVector& c : coded) fork.insert(fork.end(), c.begin(), c.end());
  return fork;
}

template <typename Code>
std::vector<ByteVector> codeEach(const ByteVector& plain, Code code) {
  std::vector<ByteVector> coded;
  for (const ByteVector& chunk : split(plain)) coded.push_back(code(chunk));
  return coded;
}

// Keeps every byte and the longest single write. write always returns true, so any failure in a
// case comes from the reader.
class CollectingSink : public ContentSink {
 public:
  bool write(Bytes data) override {
    largestWrite = std::max(largestWrite, data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
  }
  ByteVector bytes;
  std::size_t largestWrite = 0;
};

struct Case {
  std::string name;
  ByteVector attribute;
  std::optional<ByteVector> fork;  // nullopt: a fork that cannot be read
  DecmpfsStatus status;
  ByteVector expected;  // what the sink must have received
};

std::vector<Case> cases() {
  // At 3000 bytes the content fits inline in the attribute, in a single chunk.
  const ByteVector small = content(3000);
  // 2 × 65536 + 19000 = 150072 bytes, which splits into chunks of 65536, 65536 and 19000.
  const ByteVector big = content(2 * kChunk + 19000);  // three chunks, the last one short
  const ByteVector firstChunk(big.begin(), big.begin() + kChunk);
  std::vector<Case> c;
  // Types 3, 7, 9 and 11 hold the bytes inline, for zlib, LZVN, stored and LZFSE; types 4, 8, 10
  // and 12 put them in the fork.
  c.push_back({"zlib in the attribute", attribute(3, small.size(), zlibChunk(small)), ByteVector{},
               DecmpfsStatus::Ok, small});
  c.push_back({"zlib attribute stored after its marker", attribute(3, small.size(), marked(0xFF, small)),
               ByteVector{}, DecmpfsStatus::Ok, small});
  c.push_back({"zlib chunks in the resource fork", attribute(4, big.size()), resourceFork(codeEach(big, zlibChunk)),
               DecmpfsStatus::Ok, big});
  std::vector<ByteVector> mixed = codeEach(big, zlibChunk);
  mixed[1] = marked(0xFF, split(big)[1]);
  c.push_back({"zlib fork with a stored chunk", attribute(4, big.size()), resourceFork(mixed), DecmpfsStatus::Ok,
               big});
  c.push_back({"lzvn in the attribute", attribute(7, small.size(), lzvnChunk(small)), ByteVector{},
               DecmpfsStatus::Ok, small});
  c.push_back({"lzvn attribute stored after its marker", attribute(7, small.size(), marked(0x06, small)),
               ByteVector{}, DecmpfsStatus::Ok, small});
  std::vector<ByteVector> lzvn = codeEach(big, lzvnChunk);
  lzvn[2] = marked(0x06, split(big)[2]);
  c.push_back({"lzvn chunks in the resource fork, one stored", attribute(8, big.size()), offsetFork(lzvn),
               DecmpfsStatus::Ok, big});
  c.push_back({"stored in the attribute", attribute(9, small.size(), small), ByteVector{}, DecmpfsStatus::Ok, small});
  c.push_back({"stored chunks in the resource fork", attribute(10, big.size()), offsetFork(split(big)),
               DecmpfsStatus::Ok, big});
  c.push_back({"lzfse in the attribute", attribute(11, small.size(), lzfseChunk(small)), ByteVector{},
               DecmpfsStatus::Ok, small});
  c.push_back({"lzfse chunks in the resource fork", attribute(12, big.size()), offsetFork(codeEach(big, lzfseChunk)),
               DecmpfsStatus::Ok, big});
  c.push_back({"empty file", attribute(3, 0, zlibChunk({})), ByteVector{}, DecmpfsStatus::Ok, {}});
  // A size of zero needs no chunks, so an empty fork is enough.
  c.push_back({"empty file in the fork", attribute(8, 0), ByteVector{}, DecmpfsStatus::Ok, {}});

  // What a damaged volume hands over.
  c.push_back({"no header", ByteVector(small.begin(), small.begin() + 32), ByteVector{},
               DecmpfsStatus::NotCompressed, {}});
  c.push_back({"unknown type", attribute(5, small.size(), small), ByteVector{}, DecmpfsStatus::UnknownType, {}});
  // A size of 2^40 is more than one chunk, which an inline attribute cannot hold, so nothing is
  // written.
  c.push_back({"attribute claiming more than a chunk", attribute(3, 1ull << 40, zlibChunk(small)), ByteVector{},
               DecmpfsStatus::InlineTooLarge, {}});
  // A size of 2^62 needs far more chunks than the three in the table, so the table is refused
  // before anything is written.
  c.push_back({"huge size over a small fork", attribute(8, 1ull << 62), offsetFork(codeEach(big, lzvnChunk)),
               DecmpfsStatus::BadChunkTable, {}});
  c.push_back({"huge size over a resource table", attribute(4, 1ull << 62), resourceFork(codeEach(big, zlibChunk)),
               DecmpfsStatus::BadChunkTable, {}});
  ByteVector backwards = offsetFork(codeEach(big, lzvnChunk));
  // This overwrites the third offset, bytes 8 to 11. Chunk 0 is still written before the table is
  // found bad.
  setLe32(backwards, 8, 20);  // chunk 1 starting inside the table
  c.push_back({"offset pointing back into the table", attribute(8, big.size()), backwards,
               DecmpfsStatus::BadChunkTable, firstChunk});
  ByteVector pastEnd = offsetFork(codeEach(big, lzvnChunk));
  // The fourth offset, the end of chunk 2, now lies 100 bytes past the fork, so only the first two
  // chunks reach the sink.
  setLe32(pastEnd, 12, static_cast<std::uint32_t>(pastEnd.size() + 100));
  c.push_back({"chunk ending past the fork", attribute(8, big.size()), pastEnd, DecmpfsStatus::BadChunkTable,
               ByteVector(big.begin(), big.begin() + 2 * kChunk)});
  ByteVector overlap = resourceFork(codeEach(big, zlibChunk));
  const std::size_t entries = 0x100 + 4 + 4;
  // Entry 1's offset field, 8 bytes after entry 0's, is given entry 0's offset, so only chunk 0 is
  // written.
  setLe32(overlap, entries + 8, overlap[entries] | overlap[entries + 1] << 8 | overlap[entries + 2] << 16 |
                                    overlap[entries + 3] << 24);  // chunk 1 at chunk 0's offset
  c.push_back({"resource table entries overlapping", attribute(4, big.size()), overlap, DecmpfsStatus::BadChunkTable,
               firstChunk});
  ByteVector wrongCount = resourceFork(codeEach(big, zlibChunk));
  // A count of 2 where the size needs 3 is refused before any write.
  setLe32(wrongCount, 0x104, 2);
  c.push_back({"resource table count against the size", attribute(4, big.size()), wrongCount,
               DecmpfsStatus::BadChunkTable, {}});
  // Ten extra bytes give the last chunk a share of 19010, but it decodes to 19000; the two full
  // chunks have already been written.
  c.push_back({"last chunk decoding short of its share", attribute(8, big.size() + 10),
               offsetFork(codeEach(big, lzvnChunk)), DecmpfsStatus::ChunkSizeWrong,
               ByteVector(big.begin(), big.begin() + 2 * kChunk)});
  // Adding one chunk's worth to the size needs a fourth chunk, which the three-entry table lacks.
  c.push_back({"size needing more chunks than the table has", attribute(12, big.size() + kChunk),
               offsetFork(codeEach(big, lzfseChunk)), DecmpfsStatus::BadChunkTable, {}});
  // A size of 100 gives the only chunk a share of 100, but it decodes to 3000, so nothing is
  // written.
  c.push_back({"chunk decoding past its share", attribute(7, 100, lzvnChunk(small)), ByteVector{},
               DecmpfsStatus::ChunkSizeWrong, {}});
  std::vector<ByteVector> damaged = codeEach(big, zlibChunk);
  // Flipping byte 2 of chunk 1's zlib stream damages it, so only chunk 0 arrives.
  damaged[1][2] ^= 0xFF;
  c.push_back({"damaged chunk", attribute(4, big.size()), resourceFork(damaged), DecmpfsStatus::ChunkCorrupt,
               firstChunk});
  c.push_back({"fork that cannot be read", attribute(4, big.size()), std::nullopt, DecmpfsStatus::ForkUnreadable, {}});
  return c;
}

TEST(Decmpfs, ReadsEachLayoutAndCutsDamagedTables) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ResourceForkReader fork;
    if (c.fork) {
      fork.length = c.fork->size();
      fork.read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        // Testing offset against the size first keeps the subtraction from wrapping; a read
        // reaching past the end fails.
        if (offset > c.fork->size() || c.fork->size() - offset < into.size()) return false;
        std::copy_n(c.fork->begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
      };
    } else {
      // The fork claims 1 MiB but every read fails.
      fork.length = 1 << 20;
      fork.read = [](std::uint64_t, std::span<std::uint8_t>) { return false; };
    }
    CollectingSink sink;
    const DecmpfsResult r = readDecmpfsContent(c.attribute, fork, sink);
    // Statuses are compared through describe.
    EXPECT_EQ(describe(r.status), describe(c.status));
    // The count the reader reports must match what the sink actually received, including on
    // failure.
    EXPECT_EQ(r.written, sink.bytes.size());
    EXPECT_TRUE(sink.bytes == c.expected) << "got " << sink.bytes.size() << " bytes, expected "
                                          << c.expected.size();
    EXPECT_LE(sink.largestWrite, kChunk);
  }
}

TEST(Decmpfs, HeaderGivesTypeAndSize) {
  const std::optional<DecmpfsHeader> h = readDecmpfsHeader(attribute(12, 0x123456789ull));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, 12u);
  EXPECT_EQ(h->size, 0x123456789ull);
  // Seven bytes are too few for the 16-byte header.
  EXPECT_FALSE(readDecmpfsHeader(ByteVector{'f', 'p', 'm', 'c', 3, 0, 0}));
}

}  // namespace
}  // namespace quorvel
