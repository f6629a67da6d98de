/*
 * Checks the bytes that come out of NTFS records after a built image is scanned: resident and
 * non-resident data, holes, uninitialized tails, unreadable clusters, compressed units, attribute
 * lists spread over extension records, saving to disk, and rescanning. Each test writes clusters
 * and records into a TestVolume and then calls extract. extract scans the whole image and returns
 * a record's content, optionally with its completeness flag and parser size. The scan is kept in
 * `scanned`, so a test can query the same parser afterwards.
 */
#include <gtest/gtest.h>

#include "fs/ntfs/Lznt1Writer.h"
#include "fs/ntfs/NtfsBuilders.h"
#include "session/Saving.h"
#include "volumes/VolumeRecord.h"

namespace quorvel::test {
namespace {

// Cluster size used by every data spec here; run lengths and cluster numbers below count in
// clusters of this size.
constexpr std::uint64_t kCluster = 4096;

// Deterministic filler where byte i is (31i + 17·seed + i/251) mod 256. With seed 1, byte 0 is 17
// and byte 1 is 48. The i/251 term shifts the sequence, so it is not a plain 256-byte cycle.
ByteVector pattern(std::size_t size, unsigned seed) {
  ByteVector b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + i / 251) & 0xFF);
  return b;
}

// Joins the parts in order; tests use it to build the expected content run by run.
ByteVector concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs are given as {cluster count, first cluster}, with -1 as the first cluster for a sparse run,
// as the tests below use them.
NonResidentSpec dataSpec(const std::vector<RunSpec>& runs, std::uint64_t realSize) {
  return mappedAttribute(runs, kCluster, realSize);
}

// A record holding standard information, a name under parent 5 and the given non-resident data.
ByteVector fileWith(const NonResidentSpec& data, const std::u16string& name = u"file.bin") {
  return RecordBuilder().standardInformation(1, 1, 1).fileName(5, 5, name).nonResidentData(data).build();
}

class NtfsExtraction : public testing::Test {
 protected:
  // Every test starts from a volume with the system records and adds its own records at number 11
  // and above.
  NtfsExtraction() { volume.addSystemRecords(); }
  // Scans and returns the content of record `number`.
  ByteVector extract(std::uint32_t number, bool* complete = nullptr, std::uint64_t* size = nullptr) {
    // Each call rescans the whole image, so records set after an earlier extract are seen.
    scanned = scanImage(volume.image());
    EXPECT_TRUE(scanned->scanned);
    // The size comes from the parser rather than from the returned bytes, so tests can check both.
    if (size) *size = scanned->parser->size(number);
    return scanned->content(number, complete);
  }
  TestVolume volume;
  std::unique_ptr<ScannedVolume> scanned;
};

TEST_F(NtfsExtraction, ResidentValueIsTheWholeContent) {
  const ByteVector value = pattern(300, 1);
  volume.setRecord(11, RecordBuilder().fileName(5, 5, u"r.bin").residentData(value).build());
  bool complete = false;
  std::uint64_t size = 0;
  // The resident value is the content as it is, and the size is its length of 300.
  EXPECT_EQ(extract(11, &complete, &size), value);
  EXPECT_TRUE(complete);
  EXPECT_EQ(size, 300u);
}

TEST_F(NtfsExtraction, NonResidentContentEndsAtTheRealSize) {
  const ByteVector data = pattern(2 * kCluster, 2);
  volume.writeCluster(40, data);
  // Two clusters, 8192 bytes, are mapped, but the real size of 5000 cuts the last 3192 bytes.
  volume.setRecord(11, fileWith(dataSpec({{2, 40}}, 5000)));
  bool complete = false;
  EXPECT_EQ(extract(11, &complete), ByteVector(data.begin(), data.begin() + 5000));
  EXPECT_TRUE(complete);
}

TEST_F(NtfsExtraction, SparseRunsAreHolesAndUninitializedBytesZeros) {
  volume.writeCluster(40, pattern(kCluster, 3));
  volume.writeCluster(41, pattern(kCluster, 4));
  // Cluster 40, then two sparse clusters, then cluster 41: four clusters and a real size of 16384.
  NonResidentSpec layout = dataSpec({{1, 40}, {2, -1}, {1, 41}}, 4 * kCluster);
  // Initialized data ends 100 bytes into the fourth cluster, so its other 3996 bytes read as zeros
  // even though cluster 41 holds pattern bytes.
  layout.initializedSize = 3 * kCluster + 100;
  volume.setRecord(11, fileWith(layout));
  bool complete = false;
  const ByteVector content = extract(11, &complete);
  ByteVector last = pattern(kCluster, 4);
  std::fill(last.begin() + 100, last.end(), 0);
  EXPECT_EQ(content, concat({pattern(kCluster, 3), ByteVector(2 * kCluster, 0), last}));
  EXPECT_TRUE(complete);
  // Reading through a sink shows zeros arriving as separate calls instead of being part of the
  // copied bytes.
  CollectingSink sink;
  scanned->parser->readContent(11, sink);
  EXPECT_GE(sink.zeroCalls, 2);  // the hole and the uninitialized tail
}

TEST_F(NtfsExtraction, UnreadableClustersBecomeZerosInPlace) {
  volume.writeCluster(40, pattern(kCluster, 5));
  volume.writeCluster(42, pattern(kCluster, 6));
  // The middle run lies far beyond the volume's end.
  volume.setRecord(11, fileWith(dataSpec({{1, 40}, {1, 5000000}, {1, 42}}, 3 * kCluster)));
  // Starts true so the test proves extract sets it false.
  bool complete = true;
  // The unreadable cluster keeps its 4096-byte slot as zeros, so cluster 42's bytes still start at
  // offset 8192.
  EXPECT_EQ(extract(11, &complete), concat({pattern(kCluster, 5), ByteVector(kCluster, 0), pattern(kCluster, 6)}));
  EXPECT_FALSE(complete);
}

TEST_F(NtfsExtraction, AbsurdSizesAreKeptWithinTheMappedClusters) {
  volume.writeCluster(40, pattern(kCluster, 7));
  // Real, allocated and initialized sizes all claim 2^62 bytes while only one cluster is mapped.
  NonResidentSpec layout = dataSpec({{1, 40}}, 1ull << 62);
  layout.allocatedSize = 1ull << 62;
  layout.initializedSize = 1ull << 62;
  volume.setRecord(11, fileWith(layout));
  std::uint64_t size = 0;
  EXPECT_EQ(extract(11, nullptr, &size), pattern(kCluster, 7));
  // The size is kept to the 4096 mapped bytes.
  EXPECT_EQ(size, kCluster);
}

TEST_F(NtfsExtraction, OnlyTheUnnamedDataAttributeIsContent) {
  volume.writeCluster(40, pattern(kCluster, 8));
  // A named stream of 1000 bytes; its name keeps it from counting as content.
  NonResidentSpec stream = dataSpec({{1, 40}}, 1000);
  stream.name = u"alternate";
  // Record 11 has both the named stream and an unnamed resident value "main".
  volume.setRecord(11, RecordBuilder().fileName(5, 5, u"both").nonResidentData(stream).residentData({'m', 'a', 'i', 'n'})
                           .build());
  volume.setRecord(12, RecordBuilder().fileName(5, 5, u"stream only").nonResidentData(stream).build());
  EXPECT_EQ(extract(11), (ByteVector{'m', 'a', 'i', 'n'}));
  EXPECT_EQ(scanned->parser->size(11), 4u);
  bool complete = false;
  // A record with only a named stream gives no bytes and a size of 0, yet it is still complete.
  EXPECT_TRUE(scanned->content(12, &complete).empty());
  EXPECT_TRUE(complete);
  EXPECT_EQ(scanned->parser->size(12), 0u);
}

TEST_F(NtfsExtraction, EmptyFilesAndFoldersGiveNoBytes) {
  NonResidentSpec empty;
  // A run list holding only its terminating zero byte, with last VCN -1, maps nothing.
  empty.runList = {0};
  empty.lastVcn = ~0ull;  // -1: nothing mapped
  volume.setRecord(11, fileWith(empty, u"empty"));
  // A folder gives empty content that is still complete.
  volume.setRecord(12, RecordBuilder().folderName(5, 5, u"dir").build());
  bool complete = false;
  EXPECT_TRUE(extract(11, &complete).empty());
  EXPECT_TRUE(complete);
  EXPECT_TRUE(scanned->content(12, &complete).empty());
  EXPECT_TRUE(complete);
}

// One file through every kind of compression unit: LZNT1 data, an all-zero
// unit, a unit stored as is, and a partial last unit.
TEST_F(NtfsExtraction, CompressedUnitsOfEveryKind) {
  const auto filledChunks = [](const std::string& letters) {
    ByteVector out;
    for (const char c : letters) {
      Lznt1Chunk chunk;
      // Each chunk decodes to one cluster of its letter: the literal plus 4095 bytes copied by the
      // reference, as the expected bytes below show.
      chunk.literals(std::string(1, c)).reference(1, 4095);
      const ByteVector b = chunk.bytes();
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  };
  const std::string first = "abcdefghijklmnop";
  // All 16 chunks fit in cluster 40 and decode to a full first unit of 16 clusters.
  volume.writeCluster(40, filledChunks(first));
  const ByteVector stored = pattern(16 * kCluster, 9);
  volume.writeCluster(50, stored);
  volume.writeCluster(45, filledChunks("wxyz"));

  // compressionUnit 4 below gives units of 2^4 = 16 clusters, 65536 bytes.
  const std::uint64_t unit = 16 * kCluster;
  // Unit 0 is 1 real cluster plus 15 sparse, so it is compressed. Unit 1 is 16 sparse clusters, so
  // it is all zeros. Unit 2 is 16 real clusters at 50, so it is stored as is. Unit 3 is 1 real
  // cluster plus 3 sparse, and the real size ends 10000 bytes into it.
  NonResidentSpec layout = dataSpec({{1, 40}, {31, -1}, {16, 50}, {1, 45}, {3, -1}}, 3 * unit + 10000);
  layout.flags = 0x8001;  // compressed and sparse: still compressed
  layout.compressionUnit = 4;
  volume.setRecord(11, fileWith(layout));

  ByteVector expected;
  for (const char c : first) expected.insert(expected.end(), kCluster, static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), unit, 0);
  expected.insert(expected.end(), stored.begin(), stored.end());
  for (const char c : std::string("wxy")) expected.insert(expected.end(), kCluster, static_cast<std::uint8_t>(c));
  // 10000 bytes = 2 clusters + 1808, so the last unit keeps w, x and 1808 bytes of y; z never
  // appears.
  expected.resize(3 * unit + 10000);

  bool complete = false;
  std::uint64_t size = 0;
  const ByteVector content = extract(11, &complete, &size);
  EXPECT_EQ(size, expected.size());
  // Stops before comparing the bytes when the lengths differ.
  ASSERT_EQ(content.size(), expected.size());
  EXPECT_TRUE(content == expected);
  EXPECT_TRUE(complete);
}

TEST_F(NtfsExtraction, DamagedCompressedUnitIsCutButLaterUnitsKeepTheirPlace) {
  ByteVector bad = {0x02, 0xB0, 0x01, 0x00, 0x00};  // a reference before any byte
  volume.writeCluster(40, bad);
  volume.writeCluster(41, pattern(16 * kCluster, 10));
  // Unit 0 is the bad cluster plus 15 sparse clusters; unit 1 is 16 stored clusters; the real size
  // covers both.
  NonResidentSpec layout = dataSpec({{1, 40}, {15, -1}, {16, 41}}, 32 * kCluster);
  layout.flags = 0x0001;
  layout.compressionUnit = 4;
  volume.setRecord(11, fileWith(layout));
  bool complete = true;
  const ByteVector content = extract(11, &complete);
  EXPECT_FALSE(complete);
  // The damaged unit becomes 65536 zeros, and the stored unit still starts at offset 65536.
  EXPECT_EQ(content, concat({ByteVector(16 * kCluster, 0), pattern(16 * kCluster, 10)}));
}

// The data attribute spread over two extension records, listed out of VCN
// order, and the file's size only known from the first extent.
TEST_F(NtfsExtraction, AttributeListExtentsAreJoinedInVcnOrder) {
  volume.writeCluster(40, pattern(2 * kCluster, 11));
  volume.writeCluster(60, pattern(2 * kCluster, 12));
  // VCNs 0–1, carrying the sizes for the whole attribute: a real size of 16284 and an allocation
  // of 4 clusters.
  NonResidentSpec head = dataSpec({{2, 40}}, 4 * kCluster - 100);
  head.allocatedSize = 4 * kCluster;
  // VCNs 2–3, with all sizes zero, so nothing but the head can give the file's size.
  NonResidentSpec tail = dataSpec({{2, 60}}, 0);
  tail.firstVcn = 2;
  tail.lastVcn = 3;
  tail.allocatedSize = tail.realSize = tail.initializedSize = 0;
  // List entries are {attribute type, first VCN, record, name}. The data entry for VCN 2 in record
  // 21 is listed before the entry for VCN 0 in record 22.
  volume.setRecord(20, RecordBuilder().standardInformation(1, 1, 1)
                           .attributeList({{0x10, 0, 20, u""}, {0x30, 0, 20, u""}, {0x80, 2, 21, u""}, {0x80, 0, 22, u""}})
                           .fileName(5, 5, u"spread.bin").build());
  volume.setRecord(21, RecordBuilder().baseReference(20).nonResidentData(tail).build());
  volume.setRecord(22, RecordBuilder().baseReference(20).nonResidentData(head).build());
  bool complete = false;
  std::uint64_t size = 0;
  const ByteVector content = extract(20, &complete, &size);
  ByteVector expected = concat({pattern(2 * kCluster, 11), pattern(2 * kCluster, 12)});
  // Four clusters of data, cut to the head's real size of 16284.
  expected.resize(4 * kCluster - 100);
  EXPECT_EQ(size, expected.size());
  EXPECT_EQ(content, expected);
  EXPECT_TRUE(complete);
}

TEST_F(NtfsExtraction, NamesAndResidentDataMovedToExtensionRecords) {
  // The base record holds only standard information; the list sends its name and data to record
  // 21.
  volume.setRecord(20, RecordBuilder().standardInformation(1, 1, 1)
                           .attributeList({{0x10, 0, 20, u""}, {0x30, 0, 21, u""}, {0x80, 0, 21, u""}}).build());
  volume.setRecord(21, RecordBuilder().baseReference(20).fileName(5, 5, u"moved.txt").residentData({'o', 'k'}).build());
  // Only the DOS alias stayed in the base record; the long name moved out.
  volume.setRecord(22, RecordBuilder().fileName(5, 5, u"LONGNA~1.TXT", 2).attributeList({{0x30, 0, 23, u""}}).build());
  // The long name's parent is record 12, "dir", which gives the path "dir/long name" for base
  // record 22.
  volume.setRecord(23, RecordBuilder().baseReference(22).folderName(12, 1, u"long name").build());
  volume.setRecord(12, RecordBuilder().folderName(5, 5, u"dir").build());
  EXPECT_EQ(extract(20), (ByteVector{'o', 'k'}));
  // The path is resolved through the name found in the extension record.
  EXPECT_EQ(scanned->find("moved.txt"), 20u);
  EXPECT_EQ(scanned->parser->size(20), 2u);
  EXPECT_EQ(scanned->find("dir/long name"), 22u);
  EXPECT_TRUE(scanned->parser->isFolder(22));
}

TEST_F(NtfsExtraction, StaleExtensionRecordIsNotTaken) {
  volume.writeCluster(40, pattern(kCluster, 13));
  NonResidentSpec head = dataSpec({{1, 40}}, kCluster);
  volume.setRecord(20, RecordBuilder().fileName(5, 5, u"stale.bin").attributeList({{0x80, 0, 21, u""}}).build());
  volume.setRecord(21, RecordBuilder().baseReference(30).nonResidentData(head).build());  // belongs to another file
  bool complete = true;
  // The list points the data at record 21, but 21 names record 30 as its base, so no bytes are
  // taken and the content is incomplete.
  EXPECT_TRUE(extract(20, &complete).empty());
  EXPECT_FALSE(complete);
}

TEST_F(NtfsExtraction, SaveFileWritesContentWithHolesAndTimes) {
  volume.writeCluster(40, pattern(kCluster, 14));
  const std::uint64_t modified = windowsTime(2020, 5, 6, 7, 8, 9);
  volume.setRecord(11, RecordBuilder().standardInformation(windowsTime(2019, 1, 2, 3, 4, 5), modified, modified)
                           .fileName(5, 5, u"saved.bin").nonResidentData(dataSpec({{1, 40}, {3, -1}}, 4 * kCluster))
                           .build());
  scanned = scanImage(volume.image());
  TempImage folder;
  // The target sits beside the temporary image, in the same folder.
  const std::filesystem::path target = std::filesystem::path(folder.path()).parent_path() / "saved.bin";
  ASSERT_TRUE(writeEntryFile(*scanned->parser, 11, target));
  // The written size counts all four clusters, including the three sparse ones.
  EXPECT_EQ(std::filesystem::file_size(target), 4 * kCluster);
  const auto written = std::filesystem::last_write_time(target);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  EXPECT_EQ(seconds, 1588748889);  // 2020-05-06 07:08:09 UTC
}

// Records come from the image scanned last: a parser scanned again, through
// the same source opened on another image of the same size, keeps none of
// the first image's records for the content it reads.
TEST_F(NtfsExtraction, ARescanReadsOnlyTheNewImagesRecords) {
  // A second image of the same size with the same names, but content seeded with n + 50.
  TestVolume other;
  other.addSystemRecords();
  for (std::uint32_t n = 11; n < 20; ++n) {
    std::u16string name = u"f";
    name += static_cast<char16_t>(u'a' + (n - 11));
    volume.setRecord(n, RecordBuilder().fileName(5, 5, name).residentData(pattern(100, n)).build());
    other.setRecord(n, RecordBuilder().fileName(5, 5, name).residentData(pattern(100, n + 50)).build());
  }
  scanned = scanImage(volume.image());
  // The first scan reads the first image's values.
  for (std::uint32_t n = 11; n < 20; ++n) EXPECT_EQ(scanned->content(n), pattern(100, n)) << n;

  TempImage second(other.image());
  // Reopens the same source on the second image, then rescans it through the existing parser.
  ASSERT_TRUE(scanned->source->open(second.path()));
  ScanRequest request;
  request.volume = volumeExtent(VolumeRecord{"NTFS", "", "1", "1   MB", 0});
  JobContext job;
  ASSERT_TRUE(scanned->parser->scan(*scanned->source, request, job));
  // Backwards: the records read first lie inside what was read ahead before.
  for (std::uint32_t n = 19; n >= 11; --n) EXPECT_EQ(scanned->content(n), pattern(100, n + 50)) << n;
}

}  // namespace
}  // namespace quorvel::test
