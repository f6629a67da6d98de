// The folder walk: what is listed where, and damaged or reused folders that
// must neither loop nor steal entries from live ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "fs/fat/FatBuilders.h"
#include "support/ParserWalks.h"

namespace quorvel::test {
namespace {

using fatfmt::FatWidth;
using Names = std::vector<std::string>;

// Builds one short directory slot. name11 is the 8+3 name padded with spaces and written without a
// dot, e.g. "PLAIN   TXT". Cluster and size default to 0 for empty files and label entries.
ShortSlot entry(const std::string& name11, std::uint8_t attributes, std::uint32_t cluster = 0, std::uint32_t size = 0) {
  ShortSlot e;
  e.name = name11;
  e.attributes = attributes;
  e.firstCluster = cluster;
  e.size = size;
  return e;
}

// Makes an 11-character short name from a four-character stem and a two-digit number, e.g.
// ("FILE", 3) gives "FILE03  TXT". The 12-byte buffer holds those 11 characters plus the
// terminator. Callers take substr(0, 6) and add ".TXT" to get the listed name.
std::string numbered(const char* stem, int n) {
  char name[12];
  std::snprintf(name, sizeof name, "%s%02d  TXT", stem, n);
  return name;
}

// Every entry reachable from the top, each met once.

TEST(FatFolders, EveryEntryIsListedUnderItsFolderInDirectoryOrder) {
  // Sixteen 32-byte slots a cluster means 512-byte clusters. So the two dot entries and fourteen
  // files of DOCS fill cluster 3 exactly.
  FatVolume volume(FatWidth::Fat16, 4200);  // 16 slots a cluster
  // The label entry (attribute 0x08) is not listed. Entries with read-only, hidden, system or
  // archive bits are listed as files. SECRET counts as a folder because 0x12 includes the 0x10
  // bit. The entry whose first byte is 0xE5 is listed as deleted.
  volume.writeRoot(Directory()
                       .entry(entry("MY DISK    ", 0x08))
                       .file("PLAIN   TXT", 0, 0, 0x00)
                       .file("READONLYTXT", 0, 0, 0x01)
                       .file("ROARCH  TXT", 0, 0, 0x21)
                       .file("HIDDEN  TXT", 0, 0, 0x22)
                       .file("SYSTEM  SYS", 0, 0, 0x27)
                       .folder("DOCS       ", 3)
                       .entry(entry("SECRET     ", 0x12, 8))
                       .entry(entry("\xE5" "ONE    TXT", 0x20)));
  // DOCS spans two clusters; its second holds the rest of its entries.
  Directory docs;
  // Dot entries name the folder's own cluster and 0 for a parent that is the root. They take slots
  // but never appear in a listing.
  docs.dots(3, 0);
  for (int i = 1; i <= 14; ++i) docs.file(numbered("FILE", i), 0, 0);
  volume.writeFolder(3, docs);
  volume.writeFolder(7, Directory().file(numbered("FILE", 15), 0, 0).folder("SUB        ", 4));
  // Links cluster 3 to 7, so DOCS lists FILE01..FILE14 from the first cluster, then FILE15 and SUB
  // from the second, in slot order.
  volume.chain({3, 7});
  volume.writeFolder(4, Directory().dots(4, 3).file("DEEP    TXT", 0, 0));
  volume.chain({4});
  // SECRET's folder holds only its dot entries, so its listing is empty.
  volume.writeFolder(8, Directory().dots(8, 0));
  volume.chain({8});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);

  // The deleted entry's 0xE5 first byte comes out as the three bytes given here, in place of its
  // first character. The rest of the name is kept.
  EXPECT_EQ(v->topNames(), (Names{"PLAIN.TXT", "READONLY.TXT", "ROARCH.TXT", "HIDDEN.TXT", "SYSTEM.SYS", "DOCS", "SECRET",
                                  "\xEF\xBF\xA5ONE.TXT"}));
  Names docsNames;
  // FILE01.TXT..FILE15.TXT and then SUB: the order of the slots across both clusters of DOCS.
  for (int i = 1; i <= 15; ++i) docsNames.push_back(numbered("FILE", i).substr(0, 6) + ".TXT");
  docsNames.push_back("SUB");
  EXPECT_EQ(v->childNames(v->find("DOCS")), docsNames);
  EXPECT_EQ(v->childNames(v->find("DOCS/SUB")), (Names{"DEEP.TXT"}));
  EXPECT_TRUE(v->childNames(v->find("SECRET")).empty());

  EXPECT_TRUE(v->parser->isFolder(v->find("DOCS")));
  EXPECT_TRUE(v->parser->isFolder(v->find("SECRET")));
  EXPECT_FALSE(v->parser->isFolder(v->find("PLAIN.TXT")));
  EXPECT_TRUE(v->parser->isDeleted(v->find("\xEF\xBF\xA5ONE.TXT")));
  EXPECT_FALSE(v->parser->isDeleted(v->find("DOCS/SUB/DEEP.TXT")));
  // A file has no children. kNoEntry gives no children and an empty name rather than failing.
  EXPECT_TRUE(v->parser->children(v->find("PLAIN.TXT")).empty());
  EXPECT_TRUE(v->parser->children(kNoEntry).empty());
  EXPECT_EQ(v->parser->name(kNoEntry), "");
  // 8 top entries, 16 under DOCS (15 files and SUB) and DEEP.TXT. Each reachable entry is counted
  // once; labels and dot entries are not counted.
  EXPECT_EQ(countReachable(*v->parser), 8u + 16u + 1u);
}

// On FAT32 the root is a cluster chain. Its first cluster is read from boot-sector offset 0x2C,
// here 5. The decoy in cluster 2 shows that field is what decides.
TEST(FatFolders, Fat32FollowsTheRootChainFromTheBootSector) {
  FatVolume volume(FatWidth::Fat32, 300);
  Directory first;
  // ROOT17 and DIR sit in cluster 9, which is reached only by following the chain 5 -> 9.
  for (int i = 1; i <= 16; ++i) first.file(numbered("ROOT", i), 0, 0);
  volume.writeFolder(5, first);
  volume.writeFolder(9, Directory().file(numbered("ROOT", 17), 0, 0).folder("DIR        ", 11));
  volume.chain({5, 9});
  volume.writeFolder(11, Directory().dots(11, 0).file("INNER   TXT", 0, 0));
  volume.chain({11});
  putLe32(volume.bootSector(), 0x2C, 5);
  volume.writeFolder(2, Directory().file("DECOY   TXT", 0, 0));  // cluster 2 is not the root here
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  Names expected;
  for (int i = 1; i <= 17; ++i) expected.push_back(numbered("ROOT", i).substr(0, 6) + ".TXT");
  expected.push_back("DIR");
  EXPECT_EQ(v->topNames(), expected);
  EXPECT_EQ(v->childNames(v->find("DIR")), (Names{"INNER.TXT"}));
}

// A folder is read and decoded in pieces of 64 KiB, and along its chain's
// runs: a long name whose slots lie on both sides of a piece's edge comes
// out whole, wherever in its slots the edge falls.
TEST(FatFolders, LongNamesAcrossTheEdgesOfTheReadPiecesComeOutWhole) {
  // Each lead adds 0, 1 or 2 short entries ahead of the long names, which moves the piece edge
  // within each 3-slot group. After the 2 dot slots, slot 2048 (the first of the second 64 KiB
  // piece) lands as follows: lead 0, the start of entry 682; lead 1, the third slot of entry 681;
  // lead 2, the second slot of entry 681.
  for (int lead = 0; lead < 3; ++lead) {
    SCOPED_TRACE(lead);
    FatVolume volume(FatWidth::Fat16, 4200);  // 512-byte clusters
    Directory big;
    big.dots(3, 0);
    Names expected;
    // Short names shift where the three slots of each long-named entry fall.
    for (int i = 0; i < lead; ++i) {
      big.file(numbered("LEAD", i), 0, 0);
      expected.push_back(numbered("LEAD", i).substr(0, 6) + ".TXT");
    }
    for (int i = 0; i < 800; ++i) {
      char name[32];
      // 23 characters need two 13-character long-name slots, plus the short slot. That is three
      // slots per entry, 2400 for all 800 entries.
      std::snprintf(name, sizeof name, "Long file name %04d.txt", i);  // two long-name slots
      char shortName[12];
      std::snprintf(shortName, sizeof shortName, "LF%04d  TXT", i);
      big.named(std::u16string(name, name + std::strlen(name)), entry(shortName, 0x20));
      expected.push_back(name);
    }
    // Two runs: 140 clusters (a piece of 64 KiB and one of 6 KiB), then 12.
    const std::uint32_t cs = volume.clusterSize();
    // 152 clusters of 512 bytes hold 2432 slots. That covers 2 dot slots, up to 2 leads and 2400
    // name slots; the rest is padding.
    const ByteVector bytes = big.bytes(152 * cs);
    std::vector<std::uint32_t> clusters;
    // Clusters 3..142 form one contiguous run and 300..311 a second. Slot 2240, where the second
    // run starts, falls at the same place within an entry as slot 2048 does, for each lead.
    for (std::uint32_t c = 3; c < 143; ++c) clusters.push_back(c);
    for (std::uint32_t c = 300; c < 312; ++c) clusters.push_back(c);
    // Each cluster gets the next cs bytes of the serialized folder. The names therefore read back
    // in order only if the chain's order is followed.
    for (std::size_t k = 0; k < clusters.size(); ++k)
      volume.writeCluster(clusters[k], ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(k * cs),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * cs)));
    volume.chain(clusters);
    volume.writeRoot(Directory().folder("BIG        ", 3));
    const auto v = scanFat(volume);
    ASSERT_TRUE(v->scanned);
    EXPECT_EQ(v->childNames(v->find("BIG")), expected);
  }
}

TEST(FatFolders, ARootClusterThatIsNoClusterGivesAnEmptyListing) {
  // 0 and 1 are not data clusters, 302 lies past a volume whose 300 clusters end at 301, and
  // 0x0FFFFFFF is FAT32's end-of-chain value. In every case the scan still succeeds and the root
  // lists nothing.
  for (const std::uint32_t rootCluster : {0u, 1u, 302u, 0x0FFFFFFFu}) {
    SCOPED_TRACE(rootCluster);
    FatVolume volume(FatWidth::Fat32, 300);
    volume.writeRoot(Directory().file("A       TXT", 0, 0));
    putLe32(volume.bootSector(), 0x2C, rootCluster);
    const auto v = scanFat(volume);
    EXPECT_TRUE(v->scanned);
    EXPECT_TRUE(v->parser->topEntries().empty());
  }
}

// Expected behaviour: a chain never continues into a cluster already read (SELF's 10 -> 10, RING's
// 13 -> 12, CHILD's 21 -> 20). A folder whose first cluster was read before lists it once more,
// but not a third time.
TEST(FatFolders, FolderChainsThatLoopAreReadOnce) {
  FatVolume volume(FatWidth::Fat32, 300);
  volume.writeRoot(Directory().folder("SELF       ", 10).folder("RING       ", 12).folder("TOP        ", 20));
  // SELF's chain comes back to its first cluster.
  volume.writeFolder(10, Directory().dots(10, 0).file("S       TXT", 0, 0));
  // Cluster 10's FAT entry points at itself.
  volume.setFat(10, 10);
  // RING's chain: 12 -> 13 -> 12.
  volume.writeFolder(12, Directory().dots(12, 0).file("R1      TXT", 0, 0));
  volume.writeFolder(13, Directory().file("R2      TXT", 0, 0));
  volume.setFat(12, 13);
  volume.setFat(13, 12);
  // TOP/CHILD's chain runs on into TOP's cluster; CHILD/UP names TOP
  // and the root as folders.
  volume.writeFolder(20, Directory().dots(20, 0).folder("CHILD      ", 21).file("T       TXT", 0, 0));
  volume.chain({20});
  volume.writeFolder(21, Directory().dots(21, 20).file("C       TXT", 0, 0).folder("UP         ", 20).folder("ROOT       ", 2));
  // CHILD's chain goes from 21 to 20, which is TOP's own cluster.
  volume.chain({21, 20});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(v->childNames(v->find("SELF")), (Names{"S.TXT"}));
  EXPECT_EQ(v->childNames(v->find("RING")), (Names{"R1.TXT", "R2.TXT"}));
  EXPECT_EQ(v->childNames(v->find("TOP")), (Names{"CHILD", "T.TXT"}));
  // CHILD lists only cluster 21. Cluster 20 was already read for TOP, so its entries are not
  // appended here.
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD")), (Names{"C.TXT", "UP", "ROOT"}));
  // UP and ROOT start at clusters read before: they show those entries
  // once more, and the loops end one turn later.
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD/UP")), (Names{"CHILD", "T.TXT"}));
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD/UP/CHILD")), (Names{"C.TXT", "UP", "ROOT"}));
  EXPECT_TRUE(v->childNames(v->find("TOP/CHILD/UP/CHILD/UP")).empty());
  EXPECT_TRUE(v->childNames(v->find("TOP/CHILD/UP/CHILD/ROOT")).empty());
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD/ROOT")), (Names{"SELF", "RING", "TOP"}));
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD/ROOT/SELF")), (Names{"S.TXT"}));
  EXPECT_EQ(v->childNames(v->find("TOP/CHILD/ROOT/RING")), (Names{"R1.TXT", "R2.TXT"}));
  // The root's TOP, seen again, is a third start at cluster 20. That cluster has been read twice
  // by now, so it lists nothing.
  EXPECT_TRUE(v->childNames(v->find("TOP/CHILD/ROOT/TOP")).empty());
  // Root 3, SELF 1, RING 2, TOP 2 and CHILD 3 entries, each listed twice: 22.
  EXPECT_EQ(countReachable(*v->parser), 2 * (3u + 1u + 2u + 2u + 3u));
  for (const auto& [name, times] : listingsByName(*v->parser)) EXPECT_EQ(times, 2) << name;
}

// Clusters 0 and 1 are not data clusters, and 0xFFF0 lies far past the volume, so those folders
// list nothing. FARFILE, a file pointing there, is still listed.
TEST(FatFolders, FoldersOutsideTheVolumeAreListedEmpty) {
  FatVolume volume(FatWidth::Fat16, 4200);
  volume.writeRoot(Directory()
                       .folder("FAR        ", 0xFFF0)
                       .folder("ZERO       ", 0)
                       .folder("ONE        ", 1)
                       .folder("LAST       ", 4201)
                       .file("FARFILE BIN", 0xFFF0, 100));
  // With 4200 clusters numbered from 2, cluster 4201 is the last one, and it must still be read.
  volume.writeFolder(4201, Directory().dots(4201, 0).file("EDGE    TXT", 0, 0));
  volume.chain({4201});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(v->topNames(), (Names{"FAR", "ZERO", "ONE", "LAST", "FARFILE.BIN"}));
  for (const char* empty : {"FAR", "ZERO", "ONE"}) EXPECT_TRUE(v->childNames(v->find(empty)).empty()) << empty;
  EXPECT_EQ(v->childNames(v->find("LAST")), (Names{"EDGE.TXT"}));
}

// Live folders that start at a cluster another folder has read already: a
// damaged volume's loop, or two entries given one cluster. They stay live,
// show the entries there, and the walk lists each entry at most twice.

TEST(FatFolders, AFolderThatPointsBackAtItsAncestorIsLiveAndShowsOneMoreTurn) {
  // The same ancestor loop is built on each FAT width.
  for (const FatWidth width : {FatWidth::Fat12, FatWidth::Fat16, FatWidth::Fat32}) {
    SCOPED_TRACE(static_cast<int>(width));
    FatVolume volume(width, width == FatWidth::Fat16 ? 4200 : 300);
    volume.writeRoot(Directory().folder("TOP        ", 20).file("ROOT    TXT", 0, 0));
    volume.writeFolder(20, Directory().dots(20, 0).folder("CHILD      ", 21).file("T       TXT", 0, 0));
    volume.chain({20});
    volume.writeFolder(21, Directory().dots(21, 20).file("C       TXT", 0, 0).folder("UP         ", 20));
    volume.chain({21});
    const auto v = scanFat(volume);
    ASSERT_TRUE(v->scanned);
    // UP starts at cluster 20, which was read once for TOP, so it lists TOP's entries a second
    // time.
    EXPECT_EQ(v->childNames(v->find("TOP/CHILD/UP")), (Names{"CHILD", "T.TXT"}));
    EXPECT_EQ(v->childNames(v->find("TOP/CHILD/UP/CHILD")), (Names{"C.TXT", "UP"}));
    // A third reading of cluster 20 is refused, so the listing is empty. The UP entry itself is
    // still found and is live.
    EXPECT_TRUE(v->childNames(v->find("TOP/CHILD/UP/CHILD/UP")).empty());
    for (const char* path : {"TOP", "TOP/CHILD", "TOP/CHILD/UP", "TOP/CHILD/UP/CHILD", "TOP/CHILD/UP/T.TXT",
                             "TOP/CHILD/UP/CHILD/C.TXT", "TOP/CHILD/UP/CHILD/UP"}) {
      ASSERT_NE(v->find(path), kNoEntry) << path;
      EXPECT_FALSE(v->parser->isDeleted(v->find(path))) << path;
    }
    // TOP, ROOT.TXT, CHILD, T.TXT, C.TXT and UP, then CHILD, T.TXT, C.TXT and UP again under UP:
    // 10.
    EXPECT_EQ(countReachable(*v->parser), 10u);
    EXPECT_EQ(listingsByName(*v->parser),
              (std::map<std::string, int>{{"TOP", 1}, {"ROOT.TXT", 1}, {"CHILD", 2}, {"T.TXT", 2}, {"C.TXT", 2}, {"UP", 2}}));
  }
}

// Three live folders and one deleted folder all start at cluster 30, in this order.
TEST(FatFolders, FoldersOnOneClusterAreLiveAndShowItsEntriesTwiceAtMost) {
  FatVolume volume(FatWidth::Fat16, 4200);
  volume.writeRoot(Directory()
                       .folder("FIRST      ", 30)
                       .folder("SECOND     ", 30)
                       .entry(entry("\xE5" "ONE       ", 0x10, 30))
                       .folder("THIRD      ", 30));
  // SUB's cluster 31 is reached through both FIRST and SECOND, so INNER.TXT is also listed twice
  // and stays live.
  volume.writeFolder(30, Directory().dots(30, 0).file("SHARED  TXT", 0, 0).folder("SUB        ", 31));
  volume.chain({30});
  volume.writeFolder(31, Directory().dots(31, 30).file("INNER   TXT", 0, 0));
  volume.chain({31});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  const std::string gone = "\xEF\xBF\xA5ONE";
  EXPECT_EQ(v->topNames(), (Names{"FIRST", "SECOND", gone, "THIRD"}));
  // The first two list the cluster, sub-folders and all.
  for (const std::string folder : {"FIRST", "SECOND"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(v->parser->isDeleted(v->find(folder)));
    EXPECT_EQ(v->childNames(v->find(folder)), (Names{"SHARED.TXT", "SUB"}));
    EXPECT_EQ(v->childNames(v->find(folder + "/SUB")), (Names{"INNER.TXT"}));
    EXPECT_FALSE(v->parser->isDeleted(v->find(folder + "/SUB/INNER.TXT")));
  }
  // The cluster has been read twice: a third live folder on it lists
  // nothing, and the deleted one never took it over.
  EXPECT_FALSE(v->parser->isDeleted(v->find("THIRD")));
  EXPECT_TRUE(v->childNames(v->find("THIRD")).empty());
  EXPECT_TRUE(v->parser->isDeleted(v->find(gone)));
  EXPECT_TRUE(v->childNames(v->find(gone)).empty());
  // No name, SHARED.TXT, SUB and INNER.TXT included, is listed more than twice.
  for (const auto& [name, times] : listingsByName(*v->parser)) EXPECT_LE(times, 2) << name;
}

TEST(FatFolders, ManyFoldersOnOneClusterKeepTheListingBounded) {
  FatVolume volume(FatWidth::Fat32, 300);
  // Every folder of the root, and every one of its own entries, names the
  // root's cluster.
  Directory root;
  // The names are LOOP01..LOOP12 padded with three spaces, each pointing at cluster 2.
  for (int i = 1; i <= 12; ++i) root.folder(numbered("LOOP", i).substr(0, 8) + "   ", 2);
  volume.writeRoot(root);
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  // LOOP01 reads the root's cluster a second time and lists all 12. Every later LOOPnn, and each
  // folder nested in LOOP01, finds that cluster already read twice and lists nothing.
  EXPECT_EQ(v->childNames(v->find("LOOP01")).size(), 12u);
  for (int i = 2; i <= 12; ++i) EXPECT_TRUE(v->childNames(v->find(numbered("LOOP", i).substr(0, 6))).empty()) << i;
  // The 12 top entries plus the 12 listed under LOOP01.
  EXPECT_EQ(countReachable(*v->parser), 24u);
}

// The four deleted folders cover four fates of their clusters. Only NTACT's cluster 41 is
// unclaimed and still holds a folder whose dot entry names 41, so only NTACT is listed.
TEST(FatFolders, DeletedFoldersAreReadOnlyWhileTheirClusterIsStillTheirs) {
  FatVolume volume(FatWidth::Fat16, 4200);
  const std::string gone = "\xEF\xBF\xA5";
  volume.writeRoot(Directory()
                       // Its cluster now holds a file's bytes.
                       .entry(entry("\xE5" "EUSED     ", 0x10, 40))
                       // Still intact: its entries are listed, deleted or not.
                       .entry(entry("\xE5" "NTACT     ", 0x10, 41))
                       // Its cluster is a folder again, of another cluster.
                       .entry(entry("\xE5" "THER      ", 0x10, 42))
                       // Its cluster belongs to a live folder listed after it.
                       .entry(entry("\xE5" "AKEN      ", 0x10, 43))
                       .folder("LIVE       ", 43)
                       .file("DATA    BIN", 40, 512));
  // Cluster 40 holds DATA.BIN's bytes, so it holds no folder for EUSED.
  volume.writeCluster(40, pattern(512, 3));
  volume.chain({40});
  volume.writeFolder(41, Directory()
                             .dots(41, 0)
                             .entry(entry("\xE5" "ILE    TXT", 0x20, 50, 10))
                             .file("KEPT    TXT", 51, 10)
                             .entry(entry("\xE5" "UB        ", 0x10, 44)));
  volume.writeFolder(44, Directory().dots(44, 41).entry(entry("\xE5" "EEP    TXT", 0x20, 0, 0)));
  // The folder in cluster 42 has a dot entry naming cluster 60, so it belongs to another folder,
  // not to THER.
  volume.writeFolder(42, Directory().dots(60, 0).file("STRAY   TXT", 0, 0));
  // Cluster 43 is LIVE's. AKEN is listed before LIVE, yet it still gets nothing from that cluster.
  volume.writeFolder(43, Directory().dots(43, 0).file("MINE    TXT", 0, 0));
  volume.chain({43});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(v->topNames(), (Names{gone + "EUSED", gone + "NTACT", gone + "THER", gone + "AKEN", "LIVE", "DATA.BIN"}));
  EXPECT_TRUE(v->childNames(v->find(gone + "EUSED")).empty());
  // Deleted entries inside a readable deleted folder are listed too. The deleted SUB at 44, whose
  // dot entry names 44, is followed.
  EXPECT_EQ(v->childNames(v->find(gone + "NTACT")), (Names{gone + "ILE.TXT", "KEPT.TXT", gone + "UB"}));
  EXPECT_EQ(v->childNames(v->find(gone + "NTACT/" + gone + "UB")), (Names{gone + "EEP.TXT"}));
  EXPECT_TRUE(v->childNames(v->find(gone + "THER")).empty());
  EXPECT_TRUE(v->childNames(v->find(gone + "AKEN")).empty());
  EXPECT_EQ(v->childNames(v->find("LIVE")), (Names{"MINE.TXT"}));
  for (const std::string& path : {gone + "EUSED", gone + "NTACT", gone + "NTACT/" + gone + "ILE.TXT"})
    EXPECT_TRUE(v->parser->isDeleted(v->find(path))) << path;
  EXPECT_FALSE(v->parser->isDeleted(v->find("LIVE")));
}

TEST(FatFolders, EntriesAfterTheFirstNeverUsedSlotAreLeftovers) {
  // The first never-used slot ends a directory; what follows it was written
  // by an earlier use of the cluster.
  FatVolume volume(FatWidth::Fat16, 4200);
  // A 32-byte slot of zeros is a never-used slot. BEFORE stays live, while AFTER and OLDDIR are
  // listed but marked deleted.
  volume.writeRoot(Directory().file("BEFORE  TXT", 0, 0).slot(ByteVector(32, 0)).file("AFTER   TXT", 0, 0).folder(
      "OLDDIR     ", 70));
  volume.writeFolder(70, Directory().dots(70, 0).file("INSIDE  TXT", 0, 0));
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(v->topNames(), (Names{"BEFORE.TXT", "AFTER.TXT", "OLDDIR"}));
  EXPECT_FALSE(v->parser->isDeleted(v->find("BEFORE.TXT")));
  EXPECT_TRUE(v->parser->isDeleted(v->find("AFTER.TXT")));
  EXPECT_TRUE(v->parser->isDeleted(v->find("OLDDIR")));
  // OLDDIR is deleted, but cluster 70 is unclaimed and its dot entry names 70, so INSIDE.TXT is
  // listed.
  EXPECT_EQ(v->childNames(v->find("OLDDIR")), (Names{"INSIDE.TXT"}));
}

// The same volume is scanned twice. With formatted set, DIR yields only the 14 files in cluster
// 10, without PART15 from cluster 11.
TEST(FatFolders, AFormattedDriveReadsEachFolderAsItsFirstCluster) {
  FatVolume volume(FatWidth::Fat32, 300);
  volume.writeRoot(Directory().folder("DIR        ", 10));
  Directory first;
  first.dots(10, 0);
  for (int i = 1; i <= 14; ++i) first.file(numbered("PART", i), 0, 0);
  volume.writeFolder(10, first);
  volume.writeFolder(11, Directory().file(numbered("PART", 15), 0, 0));
  volume.chain({10, 11});
  AdvancedChoices formatted;
  formatted.formatted = true;
  const auto trusted = scanFat(volume);
  const auto v = scanFat(volume, formatted);
  ASSERT_TRUE(trusted->scanned);
  ASSERT_TRUE(v->scanned);
  EXPECT_EQ(trusted->childNames(trusted->find("DIR")).size(), 15u);
  EXPECT_EQ(v->childNames(v->find("DIR")).size(), 14u);
}

TEST(FatFolders, ScanReportsItsStepsAndEndsFull) {
  FatVolume volume(FatWidth::Fat16, 4200);
  volume.writeRoot(Directory().folder("A          ", 3));
  volume.writeFolder(3, Directory().dots(3, 0));
  volume.chain({3});
  const auto v = scanFat(volume);
  ASSERT_TRUE(v->scanned);
  // The status texts must match these strings exactly and come in this order.
  EXPECT_EQ(v->observer.statuses,
            (Names{"Finding Fat16 File And Directory entries recursively....", "maintaining tree Structure in vector...",
                   "Creating Tree Structure....", "Tree Structure Created."}));
  ASSERT_FALSE(v->observer.positions.empty());
  // Progress ends at 100, and this volume raises no messages.
  EXPECT_EQ(v->observer.positions.back(), 100);
  EXPECT_TRUE(v->observer.messages.empty());
}

}  // namespace
}  // namespace quorvel::test
