// What is left of a deleted record's data on hand-made volumes: its runs
// against $Bitmap, a compressed stream cut at a whole unit, resident data
// that went with its record, runs beyond the volume; and nothing to say
// where $Bitmap cannot be read.
#include <gtest/gtest.h>

#include <optional>

#include "fs/ntfs/NtfsBuilders.h"

namespace quorvel::test {
namespace {

constexpr std::uint64_t kCluster = 4096;

ByteVector pattern(std::size_t size, unsigned seed) {
  ByteVector b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + seed * 11 + i / 509) & 0xFF);
  return b;
}

ByteVector head(const ByteVector& data, std::size_t bytes) {
  return ByteVector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes));
}

ByteVector deletedFile(const std::u16string& name, const NonResidentSpec& data, bool inUse = false) {
  return RecordBuilder().inUse(inUse).standardInformation(1, 1, 1).fileName(5, 5, name).nonResidentData(data).build();
}

struct Expected {
  std::uint32_t record;
  std::optional<ContentState> state;
  ByteVector bytes;
  bool whole;
};

TEST(NtfsContentState, ADeletedRecordsRunsAgainstBitmap) {
  TestVolume volume;
  volume.addSystemRecords();
  // $Bitmap: one cluster of bits at cluster 200, 256 clusters' worth.
  std::vector<std::uint64_t> inUse = {61, 70, 100};
  ByteVector bits(32, 0);
  for (const std::uint64_t c : inUse) bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
  volume.writeCluster(200, bits);
  NonResidentSpec bitmap = mappedAttribute({{1, 200}}, kCluster, bits.size());
  volume.setRecord(6, RecordBuilder().sequence(6).standardInformation(1, 1, 1).fileName(5, 5, u"$Bitmap")
                          .nonResidentData(bitmap).build());
  std::vector<Expected> expected;

  const ByteVector free = pattern(2 * kCluster - 10, 1);
  volume.writeCluster(40, free);
  volume.setRecord(16, deletedFile(u"free.bin", mappedAttribute({{2, 40}}, kCluster, free.size())));
  expected.push_back({16, ContentState::Intact, free, true});

  // Its second run's second cluster is in use again.
  const ByteVector split = pattern(3 * kCluster, 2);
  volume.writeCluster(50, head(split, kCluster));
  volume.writeCluster(60, ByteVector(split.begin() + kCluster, split.end()));
  volume.setRecord(17, deletedFile(u"split.bin", mappedAttribute({{1, 50}, {2, 60}}, kCluster, split.size())));
  expected.push_back({17, ContentState::PartlyOverwritten, head(split, 2 * kCluster), false});

  // Its first cluster is another file's now.
  const ByteVector taken = pattern(2 * kCluster, 3);
  volume.writeCluster(70, taken);
  volume.setRecord(18, deletedFile(u"taken.bin", mappedAttribute({{2, 70}}, kCluster, taken.size())));
  expected.push_back({18, ContentState::Lost, {}, false});
  volume.setRecord(19, deletedFile(u"taker.bin", mappedAttribute({{1, 70}}, kCluster, kCluster), true));
  expected.push_back({19, std::nullopt, head(taken, kCluster), true});

  // Resident data went with its record, which nothing took.
  const ByteVector note = pattern(200, 4);
  volume.setRecord(20, RecordBuilder().inUse(false).standardInformation(1, 1, 1).fileName(5, 5, u"note.txt")
                           .residentData(note).build());
  expected.push_back({20, ContentState::Intact, note, true});

  // Compressed in units of 16 clusters, stored whole: a cluster in use in
  // the second unit takes that unit, not only what follows the cluster.
  const ByteVector units = pattern(32 * kCluster, 5);
  volume.writeCluster(80, units);
  NonResidentSpec compressed = mappedAttribute({{32, 80}}, kCluster, units.size());
  compressed.flags = 0x0001;
  compressed.compressionUnit = 4;
  volume.setRecord(21, deletedFile(u"units.bin", compressed));
  expected.push_back({21, ContentState::PartlyOverwritten, head(units, 16 * kCluster), false});

  // Runs that point past the volume's clusters.
  volume.setRecord(22, deletedFile(u"beyond.bin", mappedAttribute({{2, 100000}}, kCluster, 2 * kCluster)));
  expected.push_back({22, ContentState::Lost, {}, false});

  const auto v = scanImage(volume.image());
  ASSERT_TRUE(v->scanned);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.record);
    EXPECT_EQ(v->parser->contentState(e.record), e.state);
    bool whole = !e.whole;
    const ByteVector got = v->content(e.record, &whole);
    EXPECT_EQ(got.size(), e.bytes.size());
    EXPECT_TRUE(got == e.bytes);
    EXPECT_EQ(whole, e.whole);
  }
}

TEST(NtfsContentState, WithoutBitmapOnlyResidentDataIsKnown) {
  TestVolume volume;
  volume.addSystemRecords();  // $Bitmap holds nothing here
  volume.writeCluster(40, pattern(kCluster, 6));
  volume.setRecord(16, deletedFile(u"runs.bin", mappedAttribute({{1, 40}}, kCluster, kCluster)));
  volume.setRecord(17, RecordBuilder().inUse(false).standardInformation(1, 1, 1).fileName(5, 5, u"note.txt")
                           .residentData(pattern(100, 7)).build());
  const auto v = scanImage(volume.image());
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(v->parser->contentState(16), std::nullopt);
  EXPECT_EQ(v->parser->contentState(17), ContentState::Intact);
  bool whole = false;
  EXPECT_EQ(v->content(16, &whole), pattern(kCluster, 6));
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace quorvel::test
