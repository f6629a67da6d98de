// What is left of a deleted file's clusters on hand-made FAT and exFAT
// volumes, where each case's clusters are chosen: FAT12/16/32 by what live
// entries hold and what the FAT marks in use beside the file's own chain
// left behind; exFAT by its allocation bitmap. The save of each stops where
// its state says.
#include <gtest/gtest.h>

#include <optional>

#include "fs/fat/ExFatBuilders.h"
#include "fs/fat/FatBuilders.h"

namespace quorvel::test {
namespace {

using fatfmt::FatWidth;

struct Expected {
  std::string name;
  std::optional<ContentState> state;
  ByteVector bytes;  // what the save writes
  bool whole;
};

// The first `bytes` of `data`.
ByteVector head(const ByteVector& data, std::size_t bytes) {
  return ByteVector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, data.size())));
}

void expectStates(const ScannedFat& v, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const EntryId id = v.find(e.name);
    ASSERT_NE(id, kNoEntry);
    EXPECT_EQ(v.parser->contentState(id), e.state);
    bool whole = !e.whole;
    const ByteVector got = v.content(id, &whole);
    EXPECT_EQ(got.size(), e.bytes.size());
    EXPECT_TRUE(got == e.bytes);
    EXPECT_EQ(whole, e.whole);
  }
}

TEST(FatContentState, LiveDataAndTheFatSayWhatADeletedFileLost) {
  for (const auto& [width, clusters] : {std::pair{FatWidth::Fat12, 300u}, std::pair{FatWidth::Fat16, 4200u},
                                        std::pair{FatWidth::Fat32, 300u}}) {
    SCOPED_TRACE(static_cast<int>(width));
    FatVolume volume(width, clusters, 2);
    const std::size_t cs = volume.clusterSize();
    Directory root;
    std::vector<Expected> expected;
    const auto spread = [&](std::uint32_t first, const ByteVector& data) {
      for (std::size_t at = 0; at < data.size(); at += cs)
        volume.writeCluster(static_cast<std::uint32_t>(first + at / cs), head(ByteVector(data.begin() + at, data.end()), cs));
    };
    const auto deletedFile = [&](const char* name11, const char* shown, std::uint32_t first, const ByteVector& data) {
      spread(first, data);
      root.file(std::string("\xE5") + name11, first, static_cast<std::uint32_t>(data.size()));
      return std::string("\xEF\xBF\xA5") + shown;
    };

    // Nothing took its clusters.
    const ByteVector free = pattern(2 * cs + 100, 1);
    expected.push_back({deletedFile("REE    BIN", "REE.BIN", 40, free), ContentState::Intact, free, true});

    // A live file holds its second cluster: the save stops before it.
    const ByteVector split = pattern(3 * cs, 2);
    volume.chain({51});
    root.file("LIVE1   BIN", 51, static_cast<std::uint32_t>(cs));
    expected.push_back({deletedFile("PLIT   BIN", "PLIT.BIN", 50, split), ContentState::PartlyOverwritten,
                        head(split, cs), false});
    expected.push_back({"LIVE1.BIN", std::nullopt, head(ByteVector(split.begin() + static_cast<std::ptrdiff_t>(cs), split.end()), cs), true});

    // A live file starts where it started, with a chain long enough for it.
    const ByteVector taken = pattern(2 * cs, 3);
    volume.chain({60, 61, 62});
    root.file("LIVE2   BIN", 60, static_cast<std::uint32_t>(3 * cs));
    expected.push_back({deletedFile("AKEN   BIN", "AKEN.BIN", 60, taken), ContentState::Lost, {}, false});

    // A live file's chain ends in its first cluster.
    const ByteVector ended = pattern(2 * cs, 4);
    volume.chain({68, 69, 70});
    root.file("LIVE3   BIN", 68, static_cast<std::uint32_t>(3 * cs));
    expected.push_back({deletedFile("NDED   BIN", "NDED.BIN", 70, ended), ContentState::Lost, {}, false});

    // A cluster the FAT marks in use that no listed file holds, and no
    // chain of its own leads to.
    const ByteVector marked = pattern(3 * cs, 5);
    volume.setFat(82, volume.endOfChain());
    expected.push_back({deletedFile("ARKED  BIN", "ARKED.BIN", 80, marked), ContentState::PartlyOverwritten,
                        head(marked, 2 * cs), false});

    // A chain the driver left of the file itself, too short for its size:
    // its own, read on as a run.
    const ByteVector stub = pattern(2 * cs, 6);
    volume.chain({90});
    expected.push_back({deletedFile("TUB    BIN", "TUB.BIN", 90, stub), ContentState::Intact, stub, true});

    // No first cluster, or one beyond the volume: nothing says where it lay.
    root.file("\xE5OWHERE BIN", 0, 100);
    expected.push_back({"\xEF\xBF\xA5OWHERE.BIN", ContentState::Lost, {}, false});
    root.file("\xE5" "EYOND  BIN", clusters + 5, 100);
    expected.push_back({"\xEF\xBF\xA5" "EYOND.BIN", ContentState::Lost, {}, false});
    // An empty deleted file loses nothing.
    root.file("\xE5MPTY   TXT", 0, 0);
    expected.push_back({"\xEF\xBF\xA5MPTY.TXT", ContentState::Intact, {}, true});

    volume.writeRoot(root);
    const auto v = scanFat(volume);
    ASSERT_TRUE(v->scanned);
    expectStates(*v, expected);
  }
}

TEST(ExFatContentState, TheAllocationBitmapSaysWhatADeletedFileLost) {
  ExFatVolume volume(2400);
  const std::size_t cs = volume.clusterSize();
  ExFatDirectory root;
  std::vector<Expected> expected;
  const auto deletedFile = [&](const std::u16string& name, const std::vector<std::uint32_t>& clusters,
                               const ByteVector& data, bool run) {
    volume.spread(clusters, data);
    root.deleted(exFile(name, clusters.front(), data.size(), run));
    return std::string(name.begin(), name.end());
  };

  const ByteVector free = pattern(3 * cs, 1);
  expected.push_back({deletedFile(u"free-run.bin", {100, 101, 102}, free, true), ContentState::Intact, free, true});

  // Another file's bits over its third cluster.
  const ByteVector third = pattern(3 * cs, 2);
  volume.markUsed(112, 1);
  expected.push_back({deletedFile(u"third-taken.bin", {110, 111, 112}, third, true), ContentState::PartlyOverwritten,
                      head(third, 2 * cs), false});

  const ByteVector first = pattern(2 * cs, 3);
  volume.markUsed(120, 1);
  expected.push_back({deletedFile(u"first-taken.bin", {120, 121}, first, true), ContentState::Lost, {}, false});

  // Along the chain the driver left (it clears only the bits): the chain's
  // second cluster is in use again.
  const ByteVector chained = pattern(3 * cs, 4);
  volume.chain({130, 140, 135});
  volume.markFree({130, 135});
  expected.push_back({deletedFile(u"chain-taken.bin", {130, 140, 135}, chained, false),
                      ContentState::PartlyOverwritten, head(chained, cs), false});

  // A size far beyond the volume: the run is asked about as far as the
  // volume reaches, and nothing there is in use.
  volume.spread({2000}, pattern(cs, 5));
  root.deleted(exFile(u"huge.bin", 2000, std::uint64_t{1} << 40, true));
  const std::uint32_t last = volume.clusters() + 1;
  ByteVector tail;
  for (std::uint32_t c = 2000; c <= last; ++c) {
    const ByteVector piece = c == 2000 ? pattern(cs, 5) : ByteVector(cs, 0);
    tail.insert(tail.end(), piece.begin(), piece.end());
  }
  expected.push_back({"huge.bin", ContentState::Intact, tail, false});

  root.deleted(exFile(u"nowhere.bin", 0, 100, true));
  expected.push_back({"nowhere.bin", ContentState::Lost, {}, false});

  volume.setRootChain({volume.rootCluster(), 20, 21});
  volume.writeRoot(root);
  const auto v = scanExFat(volume);
  ASSERT_TRUE(v->scanned);
  expectStates(*v, expected);
}

}  // namespace
}  // namespace quorvel::test
