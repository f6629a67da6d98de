// The one catalogue every parser fills: its tree rules on damaged parents,
// the orphan folder, and what it keeps of each entry.
#include "fs/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fs/TextFormats.h"

namespace quorvel {
namespace {

// Every path the tree shows, depth first, folders with a trailing '/'.
std::vector<std::string> paths(const Catalogue& c) {
  std::vector<std::string> out;
  const auto walk = [&](auto&& self, const std::vector<EntryId>& ids, const std::string& prefix) -> void {
    for (const EntryId id : ids) {
      const std::string path = prefix + std::string(c.name(id)) + (c.isFolder(id) ? "/" : "");
      out.push_back(path);
      if (c.isFolder(id)) self(self, c.children(id), path);
    }
  };
  walk(walk, c.topEntries(), "");
  return out;
}

// A catalogue from (name, parent) pairs, in entry order after the root: a
// name ending in '/' is a folder; the parent is another entry's name, ""
// for the root, "?" for the orphan folder, "none" for not shown at all and
// "nowhere" for an id that names no entry.
using Plan = std::vector<std::pair<std::string, std::string>>;

Catalogue build(const Plan& plan) {
  Catalogue c;
  std::map<std::string, EntryId> ids;
  const EntryId root = ids[""] = c.add("", Catalogue::kFolder);
  for (const auto& [name, parent] : plan) {
    const bool folder = name.back() == '/';
    ids[name] = c.add(folder ? name.substr(0, name.size() - 1) : name, folder ? Catalogue::kFolder : 0);
  }
  for (const auto& [name, parent] : plan) {
    EntryId p = Catalogue::kUnderOrphans;
    if (parent == "none")
      p = kNoEntry;
    else if (parent == "nowhere")
      p = 4000000;
    else if (parent != "?")
      p = ids.at(parent);
    c.setParent(ids[name], p);
  }
  c.build(root, "ORPHANS");
  return c;
}

TEST(Catalogue, ChildrenListInEntryOrderAndAnEmptyOrphanFolderIsHidden) {
  const Catalogue c = build({{"b/", ""}, {"a.txt", "b/"}, {"top.txt", ""}, {"c.txt", "b/"}});
  EXPECT_EQ(paths(c), (std::vector<std::string>{"b/", "b/a.txt", "b/c.txt", "top.txt"}));
}

TEST(Catalogue, UnusableParentsLeadToTheOrphanFolderShownLast) {
  const struct {
    const char* what;
    Plan plan;
    std::vector<std::string> want;
  } cases[] = {
      {"asked for", {{"lost.txt", "?"}, {"kept.txt", ""}}, {"kept.txt", "ORPHANS/", "ORPHANS/lost.txt"}},
      {"a file as parent", {{"f.txt", ""}, {"x", "f.txt"}}, {"f.txt", "ORPHANS/", "ORPHANS/x"}},
      {"out of range", {{"x", "nowhere"}}, {"ORPHANS/", "ORPHANS/x"}},
      {"itself", {{"self/", "self/"}}, {"ORPHANS/", "ORPHANS/self/"}},
      // A folder kept out of the tree (parent none) keeps nobody else out.
      {"a hidden folder", {{"hidden/", "none"}, {"inside", "hidden/"}}, {"ORPHANS/", "ORPHANS/inside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paths(build(c.plan)), c.want);
  }
}

// A loop of three folders, met through a file in each of them in turn: the
// lowest folder heads the rest under the orphan folder every time.
TEST(Catalogue, ACycleIsCutAtItsLowestEntryWhereverItIsMet) {
  const std::vector<std::string> want[3] = {
      {"ORPHANS/", "ORPHANS/d0/", "ORPHANS/d0/f", "ORPHANS/d0/d2/", "ORPHANS/d0/d2/d1/"},
      {"ORPHANS/", "ORPHANS/d0/", "ORPHANS/d0/d2/", "ORPHANS/d0/d2/d1/", "ORPHANS/d0/d2/d1/f"},
      {"ORPHANS/", "ORPHANS/d0/", "ORPHANS/d0/d2/", "ORPHANS/d0/d2/f", "ORPHANS/d0/d2/d1/"},
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // d0 in d1, d1 in d2, d2 in d0; the file comes first, so the cycle is
    // met from it at d<k>.
    const std::string folder = "d" + std::to_string(k) + "/";
    EXPECT_EQ(paths(build({{"f", folder}, {"d0/", "d1/"}, {"d1/", "d2/"}, {"d2/", "d0/"}})), want[k]);
  }
}

TEST(Catalogue, WithoutARootTheOrphanFolderIsTheTopWhenItHoldsAnything) {
  Catalogue empty;
  empty.add("nowhere", 0);
  empty.build(kNoEntry, "ORPHANS");
  EXPECT_TRUE(empty.topEntries().empty());

  Catalogue some;
  some.setParent(some.add("found", 0), Catalogue::kUnderOrphans);
  some.build(kNoEntry, "ORPHANS");
  EXPECT_EQ(paths(some), (std::vector<std::string>{"ORPHANS/", "ORPHANS/found"}));
}

TEST(Catalogue, ALinkOrderListsChildrenInItsOrderAndLeavesOutTheRest) {
  Catalogue c;
  const EntryId root = c.add("", Catalogue::kFolder);
  const EntryId b = c.add("b", 0);
  const EntryId a = c.add("a", 0);
  const EntryId copy = c.add("a-copy", 0);
  for (const EntryId id : {b, a, copy}) c.setParent(id, root);
  const std::vector<EntryId> order = {a, b};
  c.build(root, "ORPHANS", &order);
  EXPECT_EQ(paths(c), (std::vector<std::string>{"a", "b"}));
}

// Times are kept as tick counts of the kind's scale: each kind's times come
// back exactly, at its precision and at the ends of its range, and a time
// the scale cannot hold comes back all the same.
TEST(Catalogue, TimesComeBackExactlyAtEachKindsPrecisionAndRange) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* what;
    TimeScale scale;
    FileTime time;
  } cases[] = {
      // ext: nanoseconds, 1901-12-13 to 2446.
      {"ext first second", TimeScale{}, {-(std::int64_t{1} << 31), 0}},
      {"ext last nanosecond", TimeScale{}, {(std::int64_t{1} << 34) - (std::int64_t{1} << 31) - 1, 999999999}},
      {"ext before 1970", TimeScale{}, {-1, 999999999}},
      {"ext the epoch", TimeScale{}, {0, 0}},
      {"ext one nanosecond in", TimeScale{}, {0, 1}},
      // NTFS: 100 ns from 1601, over all 64 bits of its field.
      {"NTFS first tick", TimeScale::windows(), *fromWindowsFileTime(1)},
      {"NTFS 1601 to 1970", TimeScale::windows(), *fromWindowsFileTime(116444735999999999)},
      {"NTFS year 30828", TimeScale::windows(), *fromWindowsFileTime(0x7FFFFFFFFFFFFFFF)},
      {"NTFS last field value", TimeScale::windows(), *fromWindowsFileTime(0xFFFFFFFFFFFFFFFF)},
      {"NTFS a time between ticks", TimeScale::windows(), {1700000000, 7}},
      // FAT and exFAT: 10 ms steps, 1980 to 2107.
      {"FAT first second", TimeScale{}, {315532800, 0}},
      {"FAT last 10 ms", TimeScale{}, {4354819199, 990000000}},
      // HFS+: seconds from 1904, 32 bits.
      {"HFS+ first second", TimeScale{}, {-2082844800, 0}},
      {"HFS+ last second", TimeScale{}, {2212122495, 0}},
      // Other ticks: 10 ms from 1980, seconds from 1904.
      {"10 ms ticks", TimeScale{10000000, 315532800}, {4354819199, 990000000}},
      {"10 ms ticks, a time between them", TimeScale{10000000, 315532800}, {315532800, 5}},
      {"second ticks, the last of 32 bits", TimeScale{1000000000, -2082844800}, {2212122495, 0}},
      {"second ticks, before their epoch", TimeScale{1000000000, -2082844800}, {-2082844801, 0}},
      // Outside every range.
      {"far past", TimeScale{}, {kMin, 0}},
      {"far future", TimeScale{}, {kMax, 999999999}},
      {"far past, NTFS", TimeScale::windows(), {kMin, 0}},
      {"far future, NTFS", TimeScale::windows(), {kMax, 999999999}},
      {"nanoseconds past a second", TimeScale{}, {5, 1500000000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Catalogue catalogue;
    catalogue.setTimeScale(c.scale);
    const EntryId before = catalogue.add("before", 0);
    const EntryId id = catalogue.add("file", 0);
    catalogue.setTimes(before, {FileTime{1, 0}, std::nullopt, std::nullopt});
    catalogue.setTimes(id, {c.time, std::nullopt, c.time});
    const EntryTimes t = catalogue.times(id);
    EXPECT_EQ(t.created, c.time);
    EXPECT_FALSE(t.accessed);
    EXPECT_EQ(t.modified, c.time);
    EXPECT_EQ(catalogue.times(before).created, (FileTime{1, 0}));
    // Given other times, the entry keeps only those.
    catalogue.setTimes(id, {std::nullopt, FileTime{2, 0}, std::nullopt});
    EXPECT_FALSE(catalogue.times(id).created);
    EXPECT_EQ(catalogue.times(id).accessed, (FileTime{2, 0}));
    catalogue.setTimes(id, {c.time, std::nullopt, std::nullopt});
    catalogue.resetEntry(id);
    EXPECT_FALSE(catalogue.times(id).created);
    catalogue.setTimes(id, {std::nullopt, std::nullopt, c.time});
    catalogue.truncate(1);
    catalogue.resize(2);
    EXPECT_FALSE(catalogue.times(id).modified);
  }
}

// Entries live in chunks and names in blocks: what lies on either side of
// their edges reads back as it was given, also after the catalogue shrinks
// and grows again.
TEST(Catalogue, EntriesAndNamesReadBackAcrossChunkAndBlockEdges) {
  Catalogue c;
  std::vector<std::string> names;
  // Names of 1,000 to 1,012 bytes fill a 256 KiB name block unevenly, so
  // that some end exactly at a block's end and others would cross it.
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::to_string(i) + ':';
    name.resize(1000 + i % 13, static_cast<char>('a' + i % 26));
    names.push_back(name);
    const EntryId id = c.add(name, i % 2 ? Catalogue::kFolder : 0);
    ASSERT_EQ(id, static_cast<EntryId>(i));
    c.setSize(id, 1000000007ull * i);
    if (i % 3) c.setTimes(id, {FileTime{i, 0}, std::nullopt, FileTime{-i, static_cast<std::uint32_t>(i)}});
  }
  const auto check = [&](std::size_t count) {
    ASSERT_EQ(c.count(), count);
    for (EntryId i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(c.name(i), names[i]);
      EXPECT_EQ(c.isFolder(i), i % 2 == 1);
      EXPECT_EQ(c.size(i), 1000000007ull * i);
      const EntryTimes t = c.times(i);
      EXPECT_EQ(t.created.has_value(), i % 3 != 0);
      if (i % 3) EXPECT_EQ(t.modified, (FileTime{-static_cast<std::int64_t>(i), i}));
    }
  };
  check(3000);
  c.truncate(1025);
  check(1025);
  c.resize(2100);
  for (EntryId i = 1025; i < 2100; ++i) {
    EXPECT_EQ(c.name(i), "");
    EXPECT_EQ(c.size(i), 0u);
    EXPECT_FALSE(c.times(i).created);
  }
  c.truncate(1025);
  check(1025);
}

TEST(Catalogue, KeepsFlagsSizesTimesAndNames) {
  Catalogue c;
  const EntryId id = c.add("report.txt", Catalogue::kDeleted);
  c.setSize(id, 1234);
  c.setTimes(id, {FileTime{-5, 7}, std::nullopt, FileTime{1700000000, 999999999}});
  EXPECT_TRUE(c.isDeleted(id));
  EXPECT_FALSE(c.isFolder(id));
  EXPECT_EQ(c.size(id), 1234u);
  const EntryTimes t = c.times(id);
  EXPECT_EQ(t.created, (FileTime{-5, 7}));
  EXPECT_FALSE(t.accessed);
  EXPECT_EQ(t.modified, (FileTime{1700000000, 999999999}));
  c.setFlag(id, Catalogue::kNeverSaved, true);
  EXPECT_TRUE(c.has(id, Catalogue::kNeverSaved));
  c.setName(id, "Report (restored).txt");
  EXPECT_EQ(c.name(id), "Report (restored).txt");

  // A name longer than any format allows is cut before a character, not inside it.
  std::string wide;
  for (int i = 0; i < 40000; ++i) wide += "\xC3\xA9";
  const EntryId longOne = c.add(wide, 0);
  EXPECT_LE(c.name(longOne).size(), 0xFFFFu);
  EXPECT_EQ(c.name(longOne).size() % 2, 0u);
  // Ids that name nothing read as nothing.
  EXPECT_EQ(c.name(kNoEntry), "");
  EXPECT_TRUE(c.children(kNoEntry).empty());
  EXPECT_EQ(c.size(99), 0u);
}

}  // namespace
}  // namespace quorvel
