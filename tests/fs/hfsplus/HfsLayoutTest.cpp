// The on-disk decoding: what is accepted, and what is refused before use.
#include <gtest/gtest.h>

#include "fs/hfsplus/HfsBuilders.h"
#include "fs/hfsplus/HfsVolumeHeader.h"

namespace quorvel::test {
namespace {

using namespace hfsfmt;

// Lays out a 512-byte volume header: the two-byte signature at 0, the big-endian version at 2, the
// block size at 40 and the total blocks at 44. Every other byte is 0.
ByteVector headerBytes(const std::string& signature, std::uint16_t version, std::uint32_t blockSize, std::uint32_t blocks) {
  ByteVector h(512, 0);
  std::copy(signature.begin(), signature.end(), h.begin());
  h[2] = static_cast<std::uint8_t>(version >> 8);
  h[3] = static_cast<std::uint8_t>(version);
  putBe32(h, 40, blockSize);
  putBe32(h, 44, blocks);
  return h;
}

TEST(HfsVolumeHeaderDecoding, SignatureVersionBlockSizeAndCountDecide) {
  struct Case {
    const char* what;
    std::string signature;
    std::uint16_t version;
    std::uint32_t blockSize;
    std::uint32_t blocks;
    bool valid;
  };
  // Accepted here: H+ at version 4 and HX at version 5, power-of-two blocks from 512 to 65536, and
  // at least one block. 0x0104 is refused although its low byte is 4, so the whole 16-bit version
  // is checked.
  const Case cases[] = {
      {"HFS+", "H+", 4, 4096, 100, true},
      {"HFSX", "HX", 5, 4096, 100, true},
      {"smallest block", "H+", 4, 512, 100, true},
      {"largest block", "H+", 4, 65536, 100, true},
      {"8 KiB blocks", "H+", 4, 8192, 100, true},
      {"HFS (not plus)", "BD", 4, 4096, 100, false},
      {"no signature", "\0\0", 4, 4096, 100, false},
      {"version 3", "H+", 3, 4096, 100, false},
      {"version 0x0104", "H+", 0x0104, 4096, 100, false},
      {"block not a power of two", "H+", 4, 3000, 100, false},
      {"block too small", "H+", 4, 256, 100, false},
      {"block too large", "H+", 4, 131072, 100, false},
      {"block size 0", "H+", 4, 0, 100, false},
      {"no blocks", "H+", 4, 4096, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeVolumeHeader(headerBytes(c.signature, c.version, c.blockSize, c.blocks)).valid(), c.valid);
  }
}

// An HFS Master Directory Block wrapping an HFS+ volume: 4 KiB allocation
// blocks from sector 8, the embedded volume at block 2 for 30 blocks.
ByteVector wrapperBytes() {
  ByteVector m(512, 0);
  m[0] = 'B', m[1] = 'D';
  putBe16(m, 18, 40);    // allocation blocks
  putBe32(m, 20, 4096);  // allocation block size
  putBe16(m, 28, 8);     // first allocation sector
  // The embedded volume's signature sits at 124, its first block at 126 and its block count at
  // 128.
  m[124] = 'H', m[125] = '+';
  putBe16(m, 126, 2);
  putBe16(m, 128, 30);
  return m;
}

TEST(HfsWrapperDecoding, TheEmbeddedVolumeLiesWhereTheWrapperSaysOrNowhere) {
  const std::optional<EmbeddedVolume> good = decodeHfsWrapper(wrapperBytes());
  ASSERT_TRUE(good);
  // 8 sectors of 512 bytes up to the first allocation block, plus 2 blocks of 4096: 12288. The
  // size is 30 * 4096 = 122880.
  EXPECT_EQ(good->offset, 8u * 512 + 2 * 4096);
  EXPECT_EQ(good->size, 30u * 4096);
  // The wrapper's whole extent is 4096 + 40 * 4096 + 1024 = 168960 bytes. sniffVolumeHeader
  // returns the same figure for a wrapper.
  EXPECT_EQ(good->wrapperSize, 8u * 512 + 40 * 4096 + 1024);
  EXPECT_EQ(sniffVolumeHeader(wrapperBytes()), good->wrapperSize);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;
  };
  // Each case spoils one field of a good wrapper. 4000 is not a multiple of 512, and the last case
  // writes one more than the BD signature's value, so both decoders refuse.
  const Case refused[] = {
      {"plain HFS, nothing embedded", 124, 0, 16},
      {"zero block size", 20, 0, 32},
      {"block size not whole sectors", 20, 4000, 32},
      {"no embedded blocks", 128, 0, 16},
      {"not an HFS block", 0, 0x4244 + 1, 16},
  };
  for (const Case& c : refused) {
    ByteVector m = wrapperBytes();
    if (c.width == 16)
      putBe16(m, c.offset, static_cast<std::uint16_t>(c.value));
    else
      putBe32(m, c.offset, c.value);
    EXPECT_FALSE(decodeHfsWrapper(m)) << c.what;
    EXPECT_FALSE(sniffVolumeHeader(m)) << c.what;
  }
}

TEST(HfsBTreeDecoding, HeaderNodeNeedsItsKindAndANodeSizeATreeMayHave) {
  struct Case {
    std::uint16_t nodeSize;
    std::int8_t kind;
    bool accepted;
  };
  // Accepted with kind 1: node sizes of 512, 4096 and 32768. Refused: 256, 3000 and 0, and kinds 0
  // and -1.
  for (const Case c : {Case{512, 1, true}, Case{4096, 1, true}, Case{32768, 1, true}, Case{256, 1, false},
                       Case{3000, 1, false}, Case{0, 1, false}, Case{4096, 0, false}, Case{4096, -1, false}}) {
    SCOPED_TRACE(std::to_string(c.nodeSize) + " kind " + std::to_string(c.kind));
    // Byte 8 is the node kind and bytes 10-11 give 3 records. The header record's node size sits
    // at 32 and its total of 10 nodes at 36.
    ByteVector node(512, 0);
    node[8] = static_cast<std::uint8_t>(c.kind);
    node[11] = 3;
    node[32] = static_cast<std::uint8_t>(c.nodeSize >> 8);
    node[33] = static_cast<std::uint8_t>(c.nodeSize);
    putBe32(node, 36, 10);
    EXPECT_EQ(decodeHeaderNode(node).has_value(), c.accepted);
  }
}

TEST(HfsBTreeDecoding, RecordOffsetsMustRiseInsideTheNode) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> table;  // record 0 first
    bool accepted;
  };
  // Offsets are stored backwards from the node's end, record 0 at bytes 510-511. Each must be at
  // least 14 (past the descriptor), rise strictly, and stay below the offset table, which starts
  // at 508 for two records.
  const Case cases[] = {
      {"in order", {14, 100, 300}, true},
      {"inside the descriptor", {10, 100}, false},
      {"out of order", {14, 300, 100}, false},
      {"repeated", {14, 14}, false},
      {"over the offset table", {14, 508}, false},
      {"past the node", {14, 60000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector node(512, 0);
    for (std::size_t i = 0; i < c.table.size(); ++i) {
      node[512 - 2 * (i + 1)] = static_cast<std::uint8_t>(c.table[i] >> 8);
      node[512 - 2 * (i + 1) + 1] = static_cast<std::uint8_t>(c.table[i]);
    }
    const auto offsets = recordOffsets(node, static_cast<std::uint16_t>(c.table.size()));
    EXPECT_EQ(!offsets.empty(), c.accepted);
  }
  ByteVector node(512, 0);
  // 300 offsets would need 600 bytes, more than the whole 512-byte node.
  EXPECT_TRUE(recordOffsets(node, 300).empty()) << "a count whose table would not fit";
}

TEST(HfsCatalogDecoding, KeysThatDoNotAddUpAreSkipped) {
  // A folder record named Docs under parent 2. Key length 6 + 8 covers the parent id, the name
  // length and four UTF-16 units. The name length sits at 6 and the record type at 16.
  const ByteVector good = folderRecord(2, u"Docs", 20);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint16_t value;
    bool decoded;
  };
  const Case cases[] = {
      {"as made", 0, 6 + 8, true},
      {"key length not the name's", 0, 6 + 10, false},
      {"name length over 255", 6, 300, false},
      {"empty name", 6, 0, false},
      {"record type 7", 16, 7, false},
      {"thread record", 16, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector r = good;
    r[c.offset] = static_cast<std::uint8_t>(c.value >> 8);
    r[c.offset + 1] = static_cast<std::uint8_t>(c.value);
    // For the empty name the key length is also set to 6, so the key adds up and the refusal comes
    // from the empty name alone.
    if (std::string(c.what) == "empty name") r[1] = 6;
    const ByteVector node = leafNode(512, {r});
    // 14 is the first record's offset, right after the node descriptor.
    EXPECT_EQ(decodeCatalogRecord(node, 14).has_value(), c.decoded);
  }
}

TEST(HfsCatalogDecoding, NamesAreComposedAndRecordsCutByTheNodeEndAreSkipped) {
  const ByteVector node = leafNode(512, {folderRecord(2, u"cafe\u0301", 20)});
  const auto r = decodeCatalogRecord(node, 14);
  ASSERT_TRUE(r);
  // The decomposed e + U+0301 is returned as the single composed character.
  EXPECT_EQ(r->name, "caf\u00e9");
  EXPECT_EQ(r->id, 20u);
  // A file record needs 248 bytes after its key.
  const ByteVector file = leafNode(512, {fileRecord({.name = u"f", .id = 30})});
  EXPECT_TRUE(decodeCatalogRecord(file, 14));
  // Keeps the node descriptor and only the record's first 212 bytes. That is too few for its key
  // plus 248, so the record is skipped.
  const ByteVector cut(file.begin(), file.begin() + 14 + 12 + 200);
  EXPECT_FALSE(decodeCatalogRecord(Bytes(cut), 14));
}

TEST(HfsDates, CountFrom1904InUtc) {
  // 0 means no date. 2082844800 seconds from 1904 reach the Unix epoch, and dates are converted as
  // UTC.
  EXPECT_FALSE(fromHfsDate(0));
  EXPECT_EQ(fromHfsDate(2082844800)->seconds, 0);            // 1970-01-01
  EXPECT_EQ(fromHfsDate(3763519628u)->seconds, 1680674828);  // 2023-04-05 06:07:08
  EXPECT_EQ(fromHfsDate(1)->seconds, -2082844799);
}

}  // namespace
}  // namespace quorvel::test
