// The .dmg structures on hand-made bytes: block tables found in property
// lists laid out the ways writers lay them out, and tables, lists and
// resource forks that are cut short or lie about their sizes.
#include "io/images/UdifStructures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using Table = std::vector<std::uint8_t>;

void putBe(Table& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

struct RawChunk {
  std::uint32_t type;
  std::uint64_t first, count, offset, length;
};

// A block table at `base` holding `chunks`.
Table blockTable(std::uint64_t base, const std::vector<RawChunk>& chunks) {
  Table t(204 + 40 * chunks.size());
  std::copy_n("mish", 4, t.begin());
  putBe(t, 4, 1, 4);
  putBe(t, 8, base, 8);
  putBe(t, 200, chunks.size(), 4);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::size_t at = 204 + 40 * i;
    putBe(t, at, chunks[i].type, 4);
    putBe(t, at + 8, chunks[i].first, 8);
    putBe(t, at + 16, chunks[i].count, 8);
    putBe(t, at + 24, chunks[i].offset, 8);
    putBe(t, at + 32, chunks[i].length, 8);
  }
  return t;
}

struct PlistCase {
  const char* name;
  std::string plist;
  bool ok;
  std::vector<Table> tables;  // when ok
};
void PrintTo(const PlistCase& c, std::ostream* os) { *os << c.name; }

class Plists : public ::testing::TestWithParam<PlistCase> {};

TEST_P(Plists, YieldTheirBlockTables) {
  const PlistCase& c = GetParam();
  std::vector<Table> tables;
  std::string error;
  EXPECT_EQ(udif::blockTablesFromPlist(c.plist, tables, error), c.ok) << error;
  if (c.ok) EXPECT_EQ(tables, c.tables);
  else EXPECT_FALSE(error.empty());
}

const std::string kHead = "<plist version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n";
const std::string kTail = "\t</dict>\n</dict>\n</plist>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Plists,
    ::testing::Values(
        // "mish" and "mis", base64 broken over indented lines and padded; the
        // Name strings and a plst entry's data are no tables.
        PlistCase{"TwoEntriesOverIndentedLines",
                  kHead + "\t\t<key>blkx</key>\n\t\t<array>\n\t\t\t<dict>\n\t\t\t\t<key>Data</key>\n\t\t\t\t<data>\n"
                          "\t\t\t\tbWlz\n\t\t\t\taA==\n\t\t\t\t</data>\n\t\t\t\t<key>Name</key>\n"
                          "\t\t\t\t<string>disk image</string>\n\t\t\t</dict>\n\t\t\t<dict>\n"
                          "\t\t\t\t<key>Data</key>\r\n\t\t\t\t<data>bWlz</data>\n\t\t\t</dict>\n\t\t</array>\n"
                          "\t\t<key>plst</key>\n\t\t<array>\n\t\t\t<dict><key>Data</key><data>AAAA</data></dict>\n"
                          "\t\t</array>\n" + kTail,
                  true,
                  {Table{'m', 'i', 's', 'h'}, Table{'m', 'i', 's'}}},
        PlistCase{"BlkxAfterPlst", kHead + "\t\t<key>plst</key>\n\t\t<array><dict><data>AAAA</data></dict></array>\n"
                                          "\t\t<key>blkx</key>\n\t\t<array><dict><data>bWlzaA==</data></dict></array>\n" +
                                          kTail,
                  true, {Table{'m', 'i', 's', 'h'}}},
        PlistCase{"EmptyArray", kHead + "\t\t<key>blkx</key>\n\t\t<array>\n\t\t</array>\n" + kTail, true, {}},
        PlistCase{"NoBlkxKey", kHead + "\t\t<key>plst</key>\n\t\t<array>\n\t\t</array>\n" + kTail, false, {}},
        PlistCase{"NoResourceFork", "<plist><dict><key>blkx</key><array></array></dict></plist>", false, {}},
        PlistCase{"BlkxNotAnArray", kHead + "\t\t<key>blkx</key>\n\t\t<string>x</string>\n" + kTail, false, {}},
        PlistCase{"CutShortInsideTheArray", kHead + "\t\t<key>blkx</key>\n\t\t<array><dict><data>bWlz", false, {}},
        PlistCase{"DataThatIsNotBase64", kHead + "\t\t<key>blkx</key><array><data>bW*z</data></array>" + kTail,
                  false, {}},
        PlistCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockTables, SectorsAndOffsetsAreAbsolute) {
  // Base sector 1000, data fork at 4096: a comment and the end mark hold no sectors.
  const Table t = blockTable(1000, {{0x7FFFFFFE, 0, 0, 0, 0},
                                    {0x80000005, 0, 8, 100, 50},
                                    {0x00000002, 8, 16, 150, 0},
                                    {0xFFFFFFFF, 24, 0, 150, 0}});
  std::vector<udif::Chunk> chunks;
  std::string error;
  ASSERT_TRUE(udif::decodeBlockTable(t, 4096, chunks, error)) << error;
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].type, 0x80000005u);
  EXPECT_EQ(chunks[0].firstSector, 1000u);
  EXPECT_EQ(chunks[0].sectorCount, 8u);
  EXPECT_EQ(chunks[0].fileOffset, 4196u);
  EXPECT_EQ(chunks[0].fileLength, 50u);
  EXPECT_EQ(chunks[1].firstSector, 1008u);
}

TEST(BlockTables, LiesAreRefused) {
  std::string error;
  std::vector<udif::Chunk> chunks;
  Table claimsMore = blockTable(0, {{1, 0, 8, 0, 4096}});
  putBe(claimsMore, 200, 2, 4);  // two entries, one present
  EXPECT_FALSE(udif::decodeBlockTable(claimsMore, 0, chunks, error));
  const Table overflows = blockTable(~0ull - 4, {{1, 0, 8, 0, 4096}});
  EXPECT_FALSE(udif::decodeBlockTable(overflows, 0, chunks, error));
  Table wrongSignature = blockTable(0, {});
  wrongSignature[0] = 'x';
  EXPECT_FALSE(udif::decodeBlockTable(wrongSignature, 0, chunks, error));
  EXPECT_FALSE(udif::decodeBlockTable(Table(100), 0, chunks, error));
  EXPECT_TRUE(chunks.empty());
}

// A resource fork with one "blkx" type whose references point at `offsets`
// in a data area holding one 4-byte resource ("mish") at offset 0.
Table resourceFork(const std::vector<std::uint32_t>& offsets) {
  const std::uint32_t dataStart = 16;
  Table fork(16 + 8 + 24 + 4 + 2 + 8 + 12 * offsets.size());
  putBe(fork, 0, dataStart, 4);
  const std::uint32_t mapStart = 24;
  putBe(fork, 4, mapStart, 4);
  putBe(fork, 16, 4, 4);  // the resource's length
  std::copy_n("mish", 4, fork.begin() + 20);
  putBe(fork, mapStart + 24, 28, 2);  // the type list, from the map's start
  const std::size_t types = mapStart + 28;
  putBe(fork, types, 0, 2);  // one type
  std::copy_n("blkx", 4, fork.begin() + types + 2);
  putBe(fork, types + 6, offsets.size() - 1, 2);
  putBe(fork, types + 8, 10, 2);  // references, from the type list's start
  for (std::size_t i = 0; i < offsets.size(); ++i) putBe(fork, types + 10 + 12 * i + 4, offsets[i], 4);
  return fork;
}

TEST(ResourceForks, YieldTheirBlkxResourcesAndRefuseReferencesPastTheFork) {
  std::vector<Table> tables;
  std::string error;
  ASSERT_TRUE(udif::blockTablesFromResourceFork(resourceFork({0}), tables, error)) << error;
  EXPECT_EQ(tables, std::vector<Table>{Table({'m', 'i', 's', 'h'})});

  for (const std::vector<std::uint32_t>& offsets : {std::vector<std::uint32_t>{4000}, {0, 0x00FFFFFF}}) {
    tables.clear();
    EXPECT_FALSE(udif::blockTablesFromResourceFork(resourceFork(offsets), tables, error));
  }
  EXPECT_FALSE(udif::blockTablesFromResourceFork(Table(10), tables, error));
}

}  // namespace
}  // namespace quorvel
