// The save road: targets below their folders, one progress, and names that
// never let one entry's output replace another's within a save.
#include "session/SavePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/FakeParser.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::FakeParser;
using test::filesBelow;

// A catalogue with folders at two levels, a nameless folder and top files.
class SavePlanTest : public ::testing::Test {
 protected:
  // Builds a catalogue with five files. A sits at the top with B inside it; B holds f.txt and
  // g.txt, and A holds a.txt. A nameless folder at the top holds n.txt, and t.txt sits at the top.
  // The ids are kept so each test can pick its targets.
  void SetUp() override {
    a = parser.folder("A");
    b = parser.folder("B", a);
    f = parser.file("f.txt", b, "f in B");
    parser.file("g.txt", b, "g in B");
    aFile = parser.file("a.txt", a, "a in A");
    nameless = parser.folder("", kTop);
    inNameless = parser.file("n.txt", nameless, "in a nameless folder");
    top = parser.file("t.txt", kTop, "top file");
  }

  // The plan is a temporary that lives only for this one run, always into the test's own temporary
  // output folder.
  SaveSummary save(std::vector<SaveTarget> targets, JobContext& job) {
    return SavePlan(parser, std::move(targets)).run(out.path(), job);
  }

  // Top-level entries are made with kNoEntry as their parent.
  static constexpr EntryId kTop = kNoEntry;
  FakeParser parser;
  EntryId a{}, b{}, f{}, aFile{}, nameless{}, inNameless{}, top{};
  test::TempFolder out;
};

// The into list is the names of the folders the entry is written below. A folder item adds its own
// name (a gives {"A"}), a file item does not ({a, b} with f still gives {"A", "B"}), a nameless
// folder adds nothing, and no item at all gives an empty list.
TEST_F(SavePlanTest, CheckedItemsKeepTheFoldersThatLeadToThem) {
  const struct {
    std::vector<EntryId> ancestors;
    std::optional<EntryId> item;
    std::vector<std::string> into;
  } cases[] = {
      {{}, a, {"A"}}, {{a}, b, {"A", "B"}},         {{a, b}, f, {"A", "B"}},
      {{}, top, {}},  {{nameless}, inNameless, {}}, {{}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const SaveTarget target = checkedTarget(parser, c.ancestors, c.item);
    EXPECT_EQ(target.entry, c.item);
    EXPECT_EQ(target.into, c.into);
  }
}

// The targets are folder B below A (f and g), the top file and a.txt below A, so fileCount is 2 +
// 1 + 1 = 4 before anything is written.
TEST_F(SavePlanTest, WritesEachTargetBelowItsFoldersAndNothingElse) {
  test::RecordingObserver seen;
  JobContext job(&seen);
  SavePlan plan(parser, {checkedTarget(parser, {a}, b), checkedTarget(parser, {}, top), checkedTarget(parser, {a}, aFile)});
  EXPECT_EQ(plan.fileCount(job), 4u);
  const SaveSummary summary = plan.run(out.path(), job);
  EXPECT_EQ(summary.filesSaved, 4u);
  EXPECT_EQ(summary.filesFailed, 0u);
  EXPECT_FALSE(summary.stopped);
  const std::map<std::string, std::string> want = {
      {"A/B/f.txt", "f in B"}, {"A/B/g.txt", "g in B"}, {"t.txt", "top file"}, {"A/a.txt", "a in A"}};
  EXPECT_EQ(filesBelow(out.path()), want);

  // One bar from 0 to the four files, never going back.
  ASSERT_FALSE(seen.ranges.empty());
  // Every range reported is 0 to 4, so the three targets share one bar rather than each starting
  // its own.
  for (const auto& range : seen.ranges) EXPECT_EQ(range, std::make_pair(std::int64_t{0}, std::int64_t{4}));
  ASSERT_FALSE(seen.positions.empty());
  EXPECT_TRUE(std::is_sorted(seen.positions.begin(), seen.positions.end()));
  EXPECT_EQ(seen.positions.back(), 4);
}

// A target with no entry and no folders takes the whole catalogue. n.txt lands at the top because
// its nameless folder adds no level.
TEST_F(SavePlanTest, TheWholeTreeGoesDirectlyIntoTheOutputFolder) {
  JobContext job;
  save({SaveTarget{std::nullopt, {}}}, job);
  const std::map<std::string, std::string> want = {{"A/B/f.txt", "f in B"},
                                                   {"A/B/g.txt", "g in B"},
                                                   {"A/a.txt", "a in A"},
                                                   {"n.txt", "in a nameless folder"},
                                                   {"t.txt", "top file"}};
  EXPECT_EQ(filesBelow(out.path()), want);
}

// A link in the output folder where a folder is to be made must not lead
// the save out of it.
TEST_F(SavePlanTest, AFolderThatCannotBeMadeLeavesItsFilesUnsaved) {
  // With out/A a link to another folder, B's two files cannot be placed, so f and g fail, t.txt
  // still saves, and the other folder stays empty.
  test::TempFolder elsewhere;
  fs::create_directory_symlink(elsewhere.path(), out.path() / "A");
  JobContext job;
  const SaveSummary summary = save({checkedTarget(parser, {a}, b), checkedTarget(parser, {}, top)}, job);
  EXPECT_EQ(summary.filesSaved, 1u);
  EXPECT_EQ(summary.filesFailed, 2u);
  EXPECT_EQ(summary.firstFailure, (out.path() / "A").string() + ": something other than a folder holds the name.");
  EXPECT_TRUE(filesBelow(elsewhere.path()).empty());
  EXPECT_EQ(test::readWhole(out.path() / "t.txt"), "top file");
}

// What the targets' files claim, for the free-space check: a file target
// once, a folder's files below it, files never saved not at all, and no
// file more than its volume holds.
TEST_F(SavePlanTest, CountsTheFilesAndTheBytesTheirSizesClaim) {
  // A file marked never saved, with 4096 bytes, is added inside A so the counts below show how it
  // is treated.
  parser.entries[parser.file("$BadClus", a, std::string(4096, 'x'))].neverSaved = true;
  const EntryId claiming = parser.file("claims.bin", kTop, "tiny");
  // claims.bin holds four bytes but claims 2^40, so the byte count comes from the claimed size,
  // capped by largestFile.
  parser.entries[claiming].claimedSize = std::uint64_t(1) << 40;
  // 6 + 6 + 6 = 18 bytes for f, g and a.txt. For A, fileCount is 4 while the bytes leave out the
  // 4096 of the never-saved file.
  const std::uint64_t inA = std::string("f in B").size() + std::string("g in B").size() + std::string("a in A").size();
  constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::vector<SaveTarget> targets;
    std::uint64_t largestFile, files, bytes;
  } cases[] = {
      {{checkedTarget(parser, {}, top)}, kAny, 1, std::string("top file").size()},
      {{checkedTarget(parser, {}, a)}, kAny, 4, inA},
      {{checkedTarget(parser, {}, a), checkedTarget(parser, {a, b}, f)}, kAny, 5, inA + std::string("f in B").size()},
      {{checkedTarget(parser, {}, a)}, 3, 4, 3 * 3},
      {{checkedTarget(parser, {}, claiming)}, 1 << 20, 1, 1 << 20},
  };
  for (const auto& c : cases) {
    // The third argument caps each file's bytes. With 3, A's three 6-byte files give 3 * 3 = 9,
    // and claims.bin is cut to 1 << 20. f, named by two targets, is counted twice (5 files, 24
    // bytes).
    SavePlan plan(parser, c.targets, c.largestFile);
    JobContext job;
    EXPECT_EQ(plan.fileCount(job), c.files);
    EXPECT_EQ(plan.byteCount(job), c.bytes);
  }
}

// A stop asked before run means nothing is written and the summary says stopped.
TEST_F(SavePlanTest, AStoppedJobWritesNothing) {
  JobContext job;
  job.requestStop();
  const SaveSummary summary = save({checkedTarget(parser, {}, a), checkedTarget(parser, {}, top)}, job);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.filesSaved, 0u);
  EXPECT_TRUE(filesBelow(out.path()).empty());
}

// Editors and package managers delete a file and write another of the same
// name all day: the volume then lists both, in either order.
TEST(SavePlanNames, ALiveEntryKeepsItsNameAndNamesakesGetNumbers) {
  // Several entries named f.txt share one folder. The live one keeps f.txt, and the others get "
  // (n)" in catalogue order. With deleted, live, deleted, f.txt holds "1", f (2).txt holds "0" and
  // f (3).txt holds "2".
  const struct {
    const char* what;
    std::vector<bool> deleted;  // in catalogue order
    std::map<std::string, std::string> want;
  } cases[] = {
      {"deleted first", {true, false}, {{"f.txt", "1"}, {"f (2).txt", "0"}}},
      {"live first", {false, true}, {{"f.txt", "0"}, {"f (2).txt", "1"}}},
      {"two deleted around the live one", {true, false, true}, {{"f.txt", "1"}, {"f (2).txt", "0"}, {"f (3).txt", "2"}}},
      {"two live ones", {false, false}, {{"f.txt", "0"}, {"f (2).txt", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder as one target and its files as separate targets must give the same names.
    for (const bool whole : {true, false}) {
      FakeParser p;
      const EntryId folder = p.folder("many");
      std::vector<EntryId> files;
      for (std::size_t i = 0; i < c.deleted.size(); ++i) {
        files.push_back(p.file("f.txt", folder, std::to_string(i)));
        p.entries[files.back()].deleted = c.deleted[i];
      }
      test::TempFolder out;
      JobContext job;
      std::vector<SaveTarget> targets;
      if (whole)
        targets.push_back({folder, {}});
      else  // the same files checked one by one in the list
        for (const EntryId id : files) targets.push_back({id, {}});
      const SaveSummary summary = SavePlan(p, targets).run(out.path(), job);
      EXPECT_EQ(summary.filesSaved, c.deleted.size());
      EXPECT_EQ(filesBelow(out.path()), c.want);
    }
  }
}

// The folder keeps "report", and the top file of the same name becomes "report (2)", with no
// extension for the number to sit before.
TEST(SavePlanNames, AFileNamedAsAFolderBesideItIsSavedUnderANumber) {
  FakeParser p;
  p.file("inside", p.folder("report"), "in the folder");
  p.file("report", kNoEntry, "the file");
  test::TempFolder out;
  JobContext job;
  const SaveSummary summary = SavePlan(p, {SaveTarget{std::nullopt, {}}}).run(out.path(), job);
  EXPECT_EQ(summary.filesSaved, 2u);
  EXPECT_EQ(summary.filesFailed, 0u);
  const std::map<std::string, std::string> want = {{"report/inside", "in the folder"}, {"report (2)", "the file"}};
  EXPECT_EQ(filesBelow(out.path()), want);
}

// A file already in the output folder is replaced, not numbered around. The second run replaces
// the first run's file too, so there is never an old (2).txt.
TEST(SavePlanNames, FilesThatWereThereBeforeTheSaveAreReplaced) {
  FakeParser p;
  p.file("old.txt", kNoEntry, "recovered");
  test::TempFolder out;
  std::ofstream(out.path() / "old.txt") << "there before";
  for (int run = 0; run < 2; ++run) {
    JobContext job;
    SavePlan(p, {SaveTarget{std::nullopt, {}}}).run(out.path(), job);
    EXPECT_EQ(filesBelow(out.path()), (std::map<std::string, std::string>{{"old.txt", "recovered"}}));
  }
}

}  // namespace
}  // namespace quorvel
