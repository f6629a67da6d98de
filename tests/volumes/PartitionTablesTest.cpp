// The standard listing and the probe on hand-made disks: each case plants
// partition tables and boot sectors at known sectors.
#include <gtest/gtest.h>

#include "volumes/BootSectorBuilders.h"
#include "volumes/VolumeList.h"

namespace quorvel {
namespace {

using namespace test;

// Every sector number below is turned into a byte offset by multiplying by this.
constexpr std::uint64_t kSector = 512;

// One MBR entry; bytes not set here stay zero.
struct Entry {
  std::uint8_t type;
  std::uint32_t first;
  std::uint32_t count;
};

// Fills the table at 0x1BE, 16 bytes per entry, so the second entry sits at 0x1CE; type at +4,
// first sector and count little-endian at +8 and +12. The table has room for four entries before
// the 0x55 0xAA signature at 510.
Sector partitionTable(std::initializer_list<Entry> entries) {
  Sector s(512);
  int i = 0;
  for (const Entry& e : entries) {
    const std::size_t at = 0x1BE + 16 * i++;
    s[at + 4] = e.type;
    putLe32(s, at + 8, e.first);
    putLe32(s, at + 12, e.count);
  }
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

// What one listing gave: listVolumes' result code, its records and the observer's statuses in
// order.
struct Listing {
  std::int32_t result = 0;
  std::vector<VolumeRecord> volumes;
  std::vector<std::string> statuses;
};

// readGpt is set before the walk; a failed open is reported through EXPECT_TRUE and the listing
// still runs.
Listing list(TempImage& image, bool readGpt = false) {
  FileReadSeek source;
  EXPECT_TRUE(source.open(image.path()));
  RecordingObserver observer;
  JobContext job(&observer);
  VolumeList partition(job);
  partition.readGpt = readGpt;
  Listing out;
  out.result = listVolumes(source, partition);
  out.volumes = partition.volumes;
  out.statuses = observer.statuses;
  return out;
}

// Start sectors in listing order, which most tests compare.
std::vector<std::int64_t> starts(const Listing& l) {
  std::vector<std::int64_t> s;
  for (const auto& v : l.volumes) s.push_back(v.startSector);
  return s;
}

// The kind texts listed. Each record's kind is the one its text names, and
// only a volume of unknown kind says "Unknown".
std::vector<std::string> kinds(const Listing& l) {
  std::vector<std::string> k;
  for (const auto& v : l.volumes) {
    k.push_back(v.kind);
    // Checked for every record, so each test that calls kinds also checks these two derived
    // fields.
    EXPECT_EQ(v.fileSystem, fileSystemNamed(v.kind)) << v.kind;
    EXPECT_EQ(v.kindUnknown, v.kind == "Unknown") << v.kind;
  }
  return k;
}

TEST(MbrWalk, ListsEveryNonEmptyEntryInTableOrder) {
  TempImage image;
  // The empty second slot is skipped: four slots give three volumes. resize makes a 500000-sector
  // disk that holds every entry.
  image.write(0, partitionTable({{0x07, 2048, 204800}, {0, 0, 0}, {0x0C, 300000, 4096}, {0x83, 400000, 2048}}));
  image.resize(500000 * kSector);
  const Listing l = list(image);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(starts(l), (std::vector<std::int64_t>{2048, 300000, 400000}));
  EXPECT_EQ(kinds(l), (std::vector<std::string>{"NTFS", "FAT32", "extX"}));
  // 204800 sectors of 512 bytes are 100 MiB; 4096 sectors are 2 MiB.
  EXPECT_EQ(l.volumes[0].sizeText, "100   MB");
  EXPECT_EQ(l.volumes[1].sizeText, "2   MB");
  // The third listed volume is labelled "2" although it sits in the fourth slot: the empty slot
  // takes no number.
  EXPECT_EQ(l.volumes[2].label, "2");
  EXPECT_EQ(l.statuses, (std::vector<std::string>{"found NTFS 1...", "found FAT 32...", "found ext2..."}));
}

TEST(MbrWalk, TypeTable) {
  struct Case {
    std::uint8_t type;
    const char* kind;
    std::optional<FileSystemId> id;
  };
  // Type 0x01 keeps "FAT12" as its text while its id is Fat16; 0xA5 has no id and is the unknown
  // case.
  for (const Case c : {Case{0x01, "FAT12", FileSystemId::Fat16}, Case{0x04, "FAT16", FileSystemId::Fat16},
                       Case{0x06, "FAT16", FileSystemId::Fat16}, Case{0x0E, "FAT16", FileSystemId::Fat16},
                       Case{0x0B, "FAT32", FileSystemId::Fat32}, Case{0x0C, "FAT32", FileSystemId::Fat32},
                       Case{0x42, "NTFS", FileSystemId::Ntfs}, Case{0x07, "NTFS", FileSystemId::Ntfs},
                       Case{0x83, "extX", FileSystemId::Ext}, Case{0xA5, "Unknown", std::nullopt}}) {
    TempImage image;
    image.write(0, partitionTable({{c.type, 2048, 2048}}));
    // No boot sector is written, so the kind rests on the type byte alone.
    image.resize(8192 * kSector);
    const Listing l = list(image);
    ASSERT_EQ(l.volumes.size(), 1u) << int(c.type);
    EXPECT_EQ(l.volumes[0].kind, c.kind) << int(c.type);
    EXPECT_EQ(l.volumes[0].fileSystem, c.id) << int(c.type);
    EXPECT_EQ(l.volumes[0].kindUnknown, !c.id) << int(c.type);
  }
}

TEST(MbrWalk, Type7HoldingExFatIsFat64) {
  TempImage image;
  image.write(0, partitionTable({{0x07, 2048, 409600}}));
  // The exFAT boot sector at the partition start overrides type 0x07's NTFS kind and is listed as
  // "FAT64".
  image.write(2048 * kSector, exfatBootSector(409600));
  EXPECT_EQ(kinds(list(image)), std::vector<std::string>{"FAT64"});
}

// Extended entry in the middle: its logical volumes stand where it stands,
// and the primary behind it is still listed.
TEST(MbrWalk, ExtendedChainInPlaceAndPrimariesAfterIt) {
  TempImage image;
  const std::uint32_t base = 10000;
  image.write(0, partitionTable({{0x06, 2048, 4096}, {0x05, base, 100000}, {0x07, 200000, 4096}}));
  // EBR 1: a logical volume 63 sectors behind it, then a link 5000 into the extended partition.
  image.write(base * kSector, partitionTable({{0x06, 63, 4096}, {0x05, 5000, 20000}}));
  // EBR 2: its volume lies relative to itself; its link points at EBR 3.
  image.write((base + 5000) * kSector, partitionTable({{0x83, 63, 4096}, {0x05, 30000, 20000}}));
  // EBR 3 holds no link entry, so the chain ends after its volume.
  image.write((base + 30000) * kSector, partitionTable({{0x07, 2048, 4096}}));
  image.resize(300000 * kSector);
  const Listing l = list(image);
  EXPECT_EQ(l.result, 0);
  // A logical start is its EBR's sector plus the entry's offset, while link offsets count from the
  // extended partition's start (base), not from the EBR holding them: EBR 2's link of 30000 points
  // at base + 30000.
  EXPECT_EQ(starts(l), (std::vector<std::int64_t>{2048, base + 63, base + 5000 + 63, base + 30000 + 2048, 200000}));
  EXPECT_EQ(kinds(l), (std::vector<std::string>{"FAT16", "FAT16", "extX", "NTFS", "NTFS"}));
  // Logical volumes say a few things differently from primaries.
  EXPECT_EQ(l.statuses[2], "found extx...");
  EXPECT_EQ(l.statuses[3], "found NTFS...");
}

TEST(MbrWalk, ChainEndsOnALoopAndAfterFiftyLinks) {
  TempImage looping;
  // Type 0x0F opens a chain too; its EBR links to offset 0, itself, and the walk stops after one
  // volume.
  looping.write(0, partitionTable({{0x0F, 1000, 100000}}));
  looping.write(1000 * kSector, partitionTable({{0x06, 63, 4096}, {0x05, 0, 100000}}));
  looping.resize(200000 * kSector);
  EXPECT_EQ(list(looping).volumes.size(), 1u);

  TempImage longChain;
  // Sixty EBRs 100 sectors apart, each with one volume and a link to the next; the last lies at
  // 6900, inside the 20000-sector image, yet only 50 volumes are listed.
  longChain.write(0, partitionTable({{0x05, 1000, 1000000}}));
  for (std::uint32_t i = 0; i < 60; ++i)
    longChain.write((1000 + i * 100) * kSector, partitionTable({{0x06, 10, 50}, {0x05, (i + 1) * 100, 100}}));
  longChain.resize(20000 * kSector);
  EXPECT_EQ(list(longChain).volumes.size(), 50u);
}

TEST(MbrWalk, UnreadableEbrReportsErrorAndKeepsEarlierVolumes) {
  TempImage image;
  // The extended entry points at sector 100000 of a 50000-sector image, so reading its EBR fails:
  // a non-zero result, with the primary found before it kept.
  image.write(0, partitionTable({{0x06, 2048, 4096}, {0x05, 100000, 100000}}));
  image.resize(50000 * kSector);
  const Listing l = list(image);
  EXPECT_NE(l.result, 0);
  EXPECT_EQ(starts(l), std::vector<std::int64_t>{2048});
}

TEST(MbrWalk, EmptyImageIsAnError) {
  // A zero-length image has no sector 0 to read.
  TempImage image;
  EXPECT_NE(list(image).result, 0);
}

// A GPT disk: protective MBR, header at sector 1, entries at tableLba.
class GptDisk {
 public:
  // Protective 0xEE entry over the disk, then sector 1 with the signature, the table's first LBA
  // at 0x48, the entry count at 0x50 and the entry size 128 at 0x54, on a 400000-sector image.
  explicit GptDisk(std::uint64_t tableLba = 2, std::uint32_t entryCount = 128) : tableLba_(tableLba) {
    image.write(0, partitionTable({{0xEE, 1, 0xFFFFFFFF}}));
    Sector header(512);
    putText(header, 0, "EFI PART");
    putLe64(header, 0x48, tableLba);
    putLe32(header, 0x50, entryCount);
    putLe32(header, 0x54, 128);
    image.write(kSector, header);
    image.resize(400000 * kSector);
  }

  void entry(std::uint32_t index, std::uint64_t first, std::uint64_t last, const std::u16string& name,
             std::uint8_t typeByte = 0xA2) {
    // Only the type's first byte is set; first and last LBA at 0x20 and 0x28 are inclusive, so a
    // 4096-sector partition is written as first to first + 4095. The UTF-16 name starts at 0x38,
    // and slot index lands at tableLba * 512 + index * 128.
    Sector e(128);
    e[0] = typeByte;
    e[5] = 0x30;  // a byte that once ended the walk
    putLe64(e, 0x20, first);
    putLe64(e, 0x28, last);
    for (std::size_t i = 0; i < name.size(); ++i) putLe16(e, 0x38 + 2 * i, name[i]);
    image.write(tableLba_ * kSector + index * 128ull, e);
  }

  TempImage image;

 private:
  std::uint64_t tableLba_;
};

TEST(GptWalk, ProtectiveMbrLeadsToTheGptAndKindsComeFromBootSectors) {
  GptDisk disk;
  disk.entry(0, 2048, 2048 + 204799, u"data-ntfs");
  // Left out of the listing, unlike slot 4, which carries no boot sector either.
  disk.entry(1, 210000, 210000 + 4095, u"Microsoft reserved partition");
  // Slot 2 left empty: the walk goes on behind it.
  disk.entry(3, 220000, 220000 + 81919, u"data-fat32");
  // The name mixes a Latin-1 letter, a BMP symbol and a surrogate pair; the listing must give it
  // back as the kind text in UTF-8, the pair joined into one character.
  disk.entry(4, 310000, 310000 + 4095, u"Donn\u00e9es \u2603 \xD83D\xDE00");
  disk.entry(5, 320000, 320000 + 4095, u"mac");
  disk.entry(6, 330000, 330000 + 4095, u"linux");
  disk.image.write(2048 * kSector, ntfsBootSector(204800));
  disk.image.write(220000 * kSector, fat32BootSector(81920));
  // The HFS+ header and ext superblock go 2 sectors (1024 bytes) into their partitions.
  disk.image.write((320000 + 2) * kSector, hfsPlusHeader(4096, 512));
  disk.image.write((330000 + 2) * kSector, extSuperblock(512));

  // The listing is the same whether readGpt is off or on.
  for (const bool forced : {false, true}) {
    const Listing l = list(disk.image, forced);
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(starts(l), (std::vector<std::int64_t>{2048, 220000, 310000, 320000, 330000}));
    EXPECT_EQ(kinds(l), (std::vector<std::string>{"NTFS", "FAT32", "Donn\u00e9es \u2603 \U0001F600", "HFS+", "extX"}));
    EXPECT_EQ(l.volumes[0].sizeText, "100   MB");
    EXPECT_EQ(l.volumes[1].sizeText, "40  MB");
    EXPECT_EQ(l.volumes[2].sizeText, "2");  // unrecognised: the entry's own 4096 sectors, no unit
  }
}

TEST(GptWalk, UsesTheWholeTableLbaAndEveryEntry) {
  // Table at LBA 0x102 (258) with entry 100 at 258 * 512 + 100 * 128; the volume is found only if
  // both the full LBA and entries far down the table are read.
  GptDisk disk(0x102, 128);
  disk.entry(100, 2048, 2048 + 204799, u"far down the table");
  disk.image.write(2048 * kSector, ntfsBootSector(204800));
  const Listing l = list(disk.image);
  EXPECT_EQ(starts(l), std::vector<std::int64_t>{2048});
}

TEST(GptWalk, TinyNtfsIsNotListedButUsesUpItsNumber) {
  GptDisk disk;
  // Slot 0's NTFS claims only 2047 sectors and is dropped, yet the FAT volume in slot 1 is
  // labelled "1", not "0".
  disk.entry(0, 2048, 4095, u"small");
  disk.entry(1, 8192, 8192 + 81919, u"fat");
  disk.image.write(2048 * kSector, ntfsBootSector(2047));
  disk.image.write(8192 * kSector, fat32BootSector(81920));
  const Listing l = list(disk.image);
  ASSERT_EQ(l.volumes.size(), 1u);
  EXPECT_EQ(l.volumes[0].label, "1");
}

TEST(GptWalk, PartitionPastTheEndReportsErrorAndKeepsEarlierVolumes) {
  GptDisk disk;
  disk.entry(0, 2048, 2048 + 204799, u"ntfs");
  // First LBA 2^30 lies far past the 400000-sector image.
  disk.entry(1, 1u << 30, (1u << 30) + 100, u"beyond");
  disk.image.write(2048 * kSector, ntfsBootSector(204800));
  const Listing l = list(disk.image);
  EXPECT_NE(l.result, 0);
  EXPECT_EQ(starts(l), std::vector<std::int64_t>{2048});
}

TEST(GptWalk, StopEndsTheWalkAfterARecognisedVolume) {
  GptDisk disk;
  disk.entry(0, 2048, 2048 + 204799, u"ntfs");
  disk.entry(1, 300000, 300000 + 81919, u"fat");
  disk.image.write(2048 * kSector, ntfsBootSector(204800));
  disk.image.write(300000 * kSector, fat32BootSector(81920));
  FileReadSeek source;
  ASSERT_TRUE(source.open(disk.image.path()));
  JobContext job;
  VolumeList partition(job);
  // Stopping from the callback after the first record ends the walk with result 0 and one volume,
  // not an error.
  partition.volumeAdded = [&](const VolumeRecord&) { job.requestStop(); };
  EXPECT_EQ(listVolumes(source, partition), 0);
  EXPECT_EQ(partition.volumes.size(), 1u);
}

TEST(GptWalk, ProtectiveMbrWithoutGptHeaderIsOneUnknownVolume) {
  // A 0xEE entry with no "EFI PART" at sector 1 is listed as one volume of unknown kind.
  TempImage image;
  image.write(0, partitionTable({{0xEE, 1, 100000}}));
  image.resize(100001 * kSector);
  EXPECT_EQ(kinds(list(image)), std::vector<std::string>{"Unknown"});
}

// An Apple-partitioned disk: the driver descriptor in block 0, entries from
// block 1, counted in the descriptor's block size.
class AppleDisk {
 public:
  // Block 0 holds "ER" and the block size big-endian in bytes 2 and 3.
  explicit AppleDisk(std::uint32_t blockSize = 512, std::uint64_t sectors = 400000) : blockSize_(blockSize) {
    Sector descriptor(512);
    putText(descriptor, 0, "ER");
    descriptor[2] = static_cast<std::uint8_t>(blockSize >> 8);
    descriptor[3] = static_cast<std::uint8_t>(blockSize);
    image.write(0, descriptor);
    image.resize(sectors * kSector);
  }

  // Entry `index` (from 1) of a map of `mapEntries` entries.
  void entry(std::uint32_t index, std::uint32_t mapEntries, std::uint32_t start, std::uint32_t count,
             const std::string& type) {
    // "PM", the map's entry count, start and count (big-endian, in blocks), a name at 16, the type
    // at 48; written at index * blockSize bytes, so with 2048-byte blocks entry 1 sits at byte
    // 2048.
    Sector e(512);
    putText(e, 0, "PM");
    putBe32(e, 4, mapEntries);
    putBe32(e, 8, start);
    putBe32(e, 12, count);
    putText(e, 16, "part " + std::to_string(index));
    putText(e, 48, type);
    image.write(std::uint64_t{index} * blockSize_, e);
  }

  TempImage image;

 private:
  std::uint32_t blockSize_;
};

TEST(ApmWalk, HfsPartitionsAndKnownContentsAreVolumesTheMapAndDriversAreNot) {
  AppleDisk disk;
  const std::vector<std::pair<std::string, std::uint32_t>> map = {
      {"Apple_partition_map", 1},  {"Apple_Driver43", 64},   {"Apple_HFS", 2048},  {"Apple_Free", 10000},
      {"Apple_HFSX", 20000},       {"Apple_HFS", 30000},     {"Apple_UNIX_SVR2", 40000},
      {"ISO9660_data", 50000},     {"Apple_Patches", 60000}};
  for (std::uint32_t i = 0; i < map.size(); ++i)
    disk.entry(i + 1, static_cast<std::uint32_t>(map.size()), map[i].second, 4096, map[i].first);
  // Of these, only the ISO9660_data entry at 50000 is listed, as HFS+ from its header; the driver,
  // free and patch entries are not, whatever they hold, nor is the map itself.
  for (const std::uint32_t sector : {64u, 10000u, 50000u, 60000u})  // what a sniff would take for a volume
    disk.image.write((sector + 2) * kSector, hfsPlusHeader(4096, 512));
  disk.image.write((2048 + 2) * kSector, hfsPlusHeader(4096, 512));
  disk.image.write((20000 + 2) * kSector, hfsPlusHeader(4096, 512, "HX"));
  disk.image.write((40000 + 2) * kSector, extSuperblock(512));
  const Listing l = list(disk.image);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(starts(l), (std::vector<std::int64_t>{2048, 20000, 30000, 40000, 50000}));
  // Apple_HFS at 30000 has no header and keeps its type text as kind; Apple_HFSX with an "HX"
  // header reads as HFS+; Apple_UNIX_SVR2 is ext by its superblock.
  EXPECT_EQ(kinds(l), (std::vector<std::string>{"HFS+", "HFS+", "Apple_HFS", "extX", "HFS+"}));
  EXPECT_EQ(l.volumes[2].sizeBytes, 4096 * kSector);  // unrecognised: the entry's own size
}

TEST(ApmWalk, EntriesAndPartitionsCountInTheDescriptorsBlockSize) {
  AppleDisk disk(2048);
  disk.entry(1, 2, 1, 2, "Apple_partition_map");
  // With 2048-byte blocks, start block 100 is sector 100 * 2048 / 512 = 400, and the header goes 2
  // sectors in, at 402.
  disk.entry(2, 2, 100, 1000, "Apple_HFS");
  disk.image.write((400 + 2) * kSector, hfsPlusHeader(4096, 512));
  const Listing l = list(disk.image);
  EXPECT_EQ(starts(l), std::vector<std::int64_t>{400});
  EXPECT_EQ(kinds(l), std::vector<std::string>{"HFS+"});
}

// Counts past the disk are cut: the map ends at the first block that is no
// entry, a partition at the disk's end; one that starts past the end fails
// as a GPT entry does and keeps what came before.
TEST(ApmWalk, CountsPastTheDiskAreCut) {
  AppleDisk disk(512, 10000);
  // Counts of 0xFFFFFFFF: the map ends at block 3, the first without "PM", and the partition is
  // cut at the disk's end, 10000 - 2048 sectors.
  disk.entry(1, 0xFFFFFFFF, 1, 0xFFFFFFFF, "Apple_partition_map");
  disk.entry(2, 0xFFFFFFFF, 2048, 0xFFFFFFFF, "Apple_HFS");
  const Listing l = list(disk.image);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(kinds(l), std::vector<std::string>{"Apple_HFS"});
  EXPECT_EQ(l.volumes[0].sizeBytes, (10000 - 2048) * kSector);

  // A third entry now stands at block 3 and starts at block 2^30, past the 10000-sector disk: the
  // walk fails after listing the volume at 2048.
  disk.entry(3, 0xFFFFFFFF, 1u << 30, 100, "Apple_HFS");
  const Listing past = list(disk.image);
  EXPECT_NE(past.result, 0);
  EXPECT_EQ(starts(past), std::vector<std::int64_t>{2048});
}

// Block 0 says ER but no entry follows: the MBR walk reads it as before.
TEST(ApmWalk, DescriptorWithoutEntriesIsNoMap) {
  AppleDisk disk;
  // "ER" overwrites the MBR's first bytes, away from the table at 0x1BE; block 1 holds no "PM", so
  // the MBR walk finds the FAT32 volume.
  Sector mbr = partitionTable({{0x0C, 2048, 81920}});
  putText(mbr, 0, "ER");
  disk.image.write(0, mbr);
  disk.image.write(2048 * kSector, fat32BootSector(81920));
  EXPECT_EQ(kinds(list(disk.image)), std::vector<std::string>{"FAT32"});
}

// A sector written at offset into an image of imageBytes bytes, and the record expected; an empty
// kind means the probe must find nothing.
struct ProbeCase {
  const char* name;
  std::uint64_t offset;
  Sector sector;
  std::uint64_t imageBytes;
  const char* kind;
  const char* sizeText;
  std::uint64_t sizeBytes;  // what the structure claims, exactly
  std::optional<FileSystemId> id{};
};
// Names each case in test output by its name instead of its bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }


class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, ClassifiesTheVolumeImage) {
  const ProbeCase& c = GetParam();
  TempImage image;
  image.write(c.offset, c.sector);
  image.resize(c.imageBytes);
  FileReadSeek source;
  ASSERT_TRUE(source.open(image.path()));
  // Prefilled, so a failed probe can be shown to leave every field untouched.
  VolumeRecord record{"before", "", "x", "y", 77};
  const bool found = probeVolumeImage(source, record);
  if (std::string(c.kind).empty()) {
    EXPECT_FALSE(found);
    EXPECT_EQ(record, (VolumeRecord{"before", "", "x", "y", 77}));
    return;
  }
  ASSERT_TRUE(found);
  // Only a boot sector too damaged to read names no kind.
  EXPECT_EQ(record, (VolumeRecord{c.kind, "", "0", c.sizeText, 0, c.sizeBytes, c.id, !c.id}));
}

// HFS+ and ext structures sit at byte 1024; sizes come from the structure, so a 4096-byte image
// still reports 300 MB for the NTFS sector. The damaged FAT case is found yet reads "UNKNOWN" with
// no id; an all-zero sector and a 100-byte file are not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    ::testing::Values(ProbeCase{"Ntfs300MiB", 0, ntfsBootSector(614400), 4096, "NTFS", "300   MB", 614400ull * 512,
                                FileSystemId::Ntfs},
                      ProbeCase{"ExFat", 0, exfatBootSector(409600), 4096, "FAT64", "200   MB", 409600ull * 512,
                                FileSystemId::ExFat},
                      ProbeCase{"Fat16", 0, fat16BootSector(40960), 4096, "FAT16", "20   MB", 40960ull * 512,
                                FileSystemId::Fat16},
                      ProbeCase{"HfsPlus", 1024, hfsPlusHeader(4096, 25600), 4096, "HFS+", "100   MB", 25600ull * 4096,
                                FileSystemId::HfsPlus},
                      ProbeCase{"Ext", 1024, extSuperblock(25600), 4096, "extX", "100   MB", 25600ull * 4096,
                                FileSystemId::Ext},
                      ProbeCase{"DamagedFatBootSector", 0,
                                fatBootSector({.sectorsPerFat16 = 200, .totalSectors = 40000, .sectorsPerCluster = 3,
                                               .oem = "MSDOS5.0"}),
                                4096, "UNKNOWN", "0   MB", 0, std::nullopt},
                      ProbeCase{"Zeros", 0, Sector(512), 4096, "", "", 0},
                      ProbeCase{"ShorterThanASector", 0, Sector(100, 0xEB), 100, "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeTests, ExFatAndHfsPlusAtASector) {
  // exFAT at sector 100 and an HFS+ header 2 sectors into sector 200; each check holds only at its
  // own start, and a start past the end or below zero gives false.
  TempImage image;
  image.write(100 * kSector, exfatBootSector(4096));
  image.write(202 * kSector, hfsPlusHeader(4096, 256));
  image.resize(300 * kSector);
  FileReadSeek source;
  ASSERT_TRUE(source.open(image.path()));
  EXPECT_TRUE(isExFatAt(source, 100));
  EXPECT_FALSE(isExFatAt(source, 200));
  EXPECT_TRUE(isHfsPlusAt(source, 200));
  EXPECT_FALSE(isHfsPlusAt(source, 100));
  EXPECT_FALSE(isExFatAt(source, 1 << 20));  // past the end
  EXPECT_FALSE(isHfsPlusAt(source, -5));
}

}  // namespace
}  // namespace quorvel
