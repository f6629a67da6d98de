// The scan and advanced-input screens' rules, without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs/FileSystemKinds.h"
#include "logic/AdvancedInputRules.h"
#include "logic/ScanScreenRules.h"
#include "support/FakeParser.h"
#include "support/TestSupport.h"

using namespace wizard;
using quorvel::CandidateLists;
using quorvel::FileSystemId;
using quorvel::EntryId;
using quorvel::test::FakeParser;
using quorvel::test::filesBelow;
namespace fs = std::filesystem;

// Kinds named as the list shows them (letter case ignored), read through the
// registry: only kinds that offer the Advanced mode search.
TEST(AdvancedInputRules, KindsChooseTheirSearchLettersIgnored) {
  // Each row names a kind as the list spells it, the id fileSystemNamed must return for it
  // (std::nullopt when no kind matches), and the layout advancedInputLayout must give that id.
  // Only the exFAT rows, reached by both "FAT64" and "eXFAT", show the heap list, and "fat" alone
  // reads as FAT16.
  const struct {
    const char* kind;
    std::optional<FileSystemId> id;
    const char* caption;
    bool searches;
    bool heapList;
  } cases[] = {
      {"NTFS", FileSystemId::Ntfs, "TFS :", true, false},
      {"ntfs", FileSystemId::Ntfs, "TFS :", true, false},
      {"FAT16", FileSystemId::Fat16, "Total fat16 Entries Found:", true, false},
      {"fat", FileSystemId::Fat16, "Total fat16 Entries Found:", true, false},
      {"FAT32", FileSystemId::Fat32, "TFS :", true, false},
      {"FAT64", FileSystemId::ExFat, "Total fat64 Entries Found:", true, true},
      {"eXFAT", FileSystemId::ExFat, "Total fat64 Entries Found:", true, true},
      {"extX", FileSystemId::Ext, "TFS :", false, false},
      {"HFS+", FileSystemId::HfsPlus, "TFS :", false, false},
      {"Basic data partition", std::nullopt, "TFS :", false, false},
  };
  for (const auto& c : cases) {
    // ASSERT rather than EXPECT, because every later check is made on the id this returns; a wrong
    // id would make the layout failures that follow meaningless.
    ASSERT_EQ(quorvel::fileSystemNamed(c.kind), c.id) << c.kind;
    const AdvancedInputLayout layout = advancedInputLayout(c.id);
    EXPECT_EQ(layout.firstCaption, c.caption) << c.kind;
    EXPECT_EQ(layout.heapListShown, c.heapList) << c.kind;
    EXPECT_EQ(layout.searches, c.searches) << c.kind;
    // The cluster list is expected to show exactly when the kind searches, so the table needs no
    // column of its own for it.
    EXPECT_EQ(layout.clusterListShown, c.searches) << c.kind;
    // A kind without a search still says nothing about one.
    if (!c.searches) {
      // Even with empty candidate lists, a kind without a search yields no fixed cluster sizes and
      // an empty report message.
      EXPECT_TRUE(fixedClusterChoices(c.id).empty()) << c.kind;
      EXPECT_TRUE(searchReport(c.id, {}).message.empty()) << c.kind;
    }
  }
}

// maxCandidates treats a typed count of zero or below as 3 and passes any positive count through
// unchanged: 0 and -5 give 3, while 1 stays 1 and 12 stays 12.
TEST(AdvancedInputRules, MaxCountBelowOneMeansThree) {
  const struct { int typed, used; } cases[] = {{0, 3}, {-5, 3}, {1, 1}, {3, 3}, {12, 12}};
  for (const auto& c : cases) EXPECT_EQ(maxCandidates(c.typed), c.used) << c.typed;
}

TEST(AdvancedInputRules, TheReportNamesWhatWasFound) {
  // The first list holds the entry candidates (tfs), the second the cluster values and the third
  // the heap offsets; `two` has two entries and no heap offsets.
  const CandidateLists two{{"MFT_ENTRY:0", "MFT_ENTRY:1"}, {"8"}, {}};
  const CandidateLists none{{}, {"8"}, {}};
  const CandidateLists exfat{
      {"FAT64_ENTRY:0"}, {"8"}, {"HEAP_OFFSET_ENTRY:0", "HEAP_OFFSET_ENTRY:1", "HEAP_OFFSET_ENTRY:2"}};
  // The expected strings, with their spacing, capitals and missing spaces after full stops, are
  // compared whole. NTFS says "Click next" where the FAT kinds say "Click Next", and FAT32 with no
  // entries gets its own sentence and an empty status.
  const struct {
    FileSystemId kind;
    const CandidateLists* lists;
    const char* message;
    const char* status;
  } cases[] = {
      {FileSystemId::Ntfs, &two,
       "Number of MFT-ENTRY found = 2 . Please select the choice from combo box and click Next button to proceed.",
       "Parsing done.Click next to continue."},
      {FileSystemId::Fat16, &none,
       "Number of FAT-ENTRY found = 0 . Please select the choice from combo box and click Next button to proceed.",
       "Parsing done.Click Next to continue."},
      {FileSystemId::Fat32, &two,
       "Number of FAT32-ENTRY found = 2 . Please select the choice from combo box and click Next button to proceed.",
       "Parsing done.Click Next to continue."},
      {FileSystemId::Fat32, &none, "NO FAT  FAT32-ENTRY found ..", ""},
      {FileSystemId::ExFat, &exfat,
       "Number of FAT64-ENTRY found = 1 and Number of HeapOffset-ENTRY found =  3  . Please select the choice from "
       "( Entry and Heap ) Combobox and click Next button to proceed.",
       "Parsing done.Click Next to continue."},
  };
  for (const auto& c : cases) {
    const SearchReport report = searchReport(c.kind, *c.lists);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.status, c.status);
  }
}

// Each row gives the picked positions in the three lists and the choices expected. Row {1, 2, -1}
// gives tfs 1, and position 2 of {"8","4","16"} gives 16 sectors per cluster. A heap position of
// -1, or 5 when only one heap entry exists, gives heapOffset -1. Any entry or cluster position
// outside its list gives no choices at all.
TEST(AdvancedInputRules, ChoicesCarryThePickedPositionsAndTheClusterValue) {
  const CandidateLists lists{{"MFT_ENTRY:0", "MFT_ENTRY:1"}, {"8", "4", "16"}, {"HEAP_OFFSET_ENTRY:0"}};
  const struct {
    int candidate, cluster, heap;
    bool chosen;
    int tfs, sectors, heapOffset;
  } cases[] = {
      {1, 2, -1, true, 1, 16, -1}, {0, 0, 0, true, 0, 8, 0},
      {0, 1, 5, true, 0, 4, -1},   {-1, 0, 0, false, 0, 0, 0},  // nothing found or picked
      {2, 0, 0, false, 0, 0, 0},   {0, -1, 0, false, 0, 0, 0},  // no cluster size
  };
  for (const auto& c : cases) {
    // The `true` argument comes back as formatted, and the last argument, 0, comes back as
    // maxCandidates 3, by the rule tested in MaxCountBelowOneMeansThree.
    const auto choices = advancedChoices(lists, c.candidate, c.cluster, c.heap, true, 0);
    ASSERT_EQ(choices.has_value(), c.chosen) << c.candidate << "/" << c.cluster;
    if (!choices) continue;
    EXPECT_EQ(choices->tfs, c.tfs);
    EXPECT_EQ(choices->sectorsPerCluster, c.sectors);
    EXPECT_EQ(choices->heapOffset, c.heapOffset);
    EXPECT_TRUE(choices->formatted);
    EXPECT_EQ(choices->maxCandidates, 3);
  }
}

// exFAT's list holds shifts under a caption that speaks of sectors: each
// item says the cluster size it stands for. Other kinds' counts stay bare.
TEST(AdvancedInputRules, ClusterItemsSayWhatTheyMean) {
  // Each shift n stands for 512 << n bytes: 6 gives 32768 bytes (32 KiB), 11 gives 1 MiB and 16
  // gives 32 MiB. The order of the output follows the order of the input, which is not sorted.
  const std::vector<std::string> shifts = {"6", "8", "9", "11", "0", "1", "16"};
  EXPECT_EQ(clusterChoiceTexts(FileSystemId::ExFat, shifts),
            (std::vector<std::string>{"6 (32 KiB clusters)", "8 (128 KiB clusters)", "9 (256 KiB clusters)",
                                      "11 (1 MiB clusters)", "0 (512-byte clusters)", "1 (1 KiB clusters)",
                                      "16 (32 MiB clusters)"}));
  // For FAT16, FAT32 and NTFS the texts equal the input strings, with no size added.
  for (const FileSystemId kind : {FileSystemId::Fat16, FileSystemId::Fat32, FileSystemId::Ntfs})
    EXPECT_EQ(clusterChoiceTexts(kind, {"8", "4"}), (std::vector<std::string>{"8", "4"}));
}

// Next comes with the lists; after a Stop, not while a list the scan needs is empty.
TEST(AdvancedInputRules, NextAfterStopNeedsTheListsTheScanNeeds) {
  // `noHeap` lacks heap offsets and `noCopy` lacks entry candidates; both still have a cluster
  // value.
  const CandidateLists full{{"FAT64_ENTRY:0"}, {"8"}, {"HEAP_OFFSET_ENTRY:0"}};
  const CandidateLists noHeap{{"FAT64_ENTRY:0"}, {"8"}, {}};
  const CandidateLists noCopy{{}, {"8"}, {"HEAP_OFFSET_ENTRY:0"}};
  const struct {
    FileSystemId kind;
    const CandidateLists* lists;
    bool stopped, offered;
  } cases[] = {
      {FileSystemId::ExFat, &full, true, true},     {FileSystemId::ExFat, &noHeap, true, false},
      {FileSystemId::ExFat, &noCopy, true, false},  {FileSystemId::ExFat, &noHeap, false, true},
      {FileSystemId::Fat16, &noHeap, true, true},   {FileSystemId::Fat16, &noCopy, true, false},
  };
  // A scan that was not stopped always offers Next, even with no heap offsets. After a Stop, exFAT
  // needs both an entry and a heap offset, while FAT16 needs only an entry. The failure text
  // prints the kind as a number, then the two list sizes run together, then the stopped flag.
  for (const auto& c : cases)
    EXPECT_EQ(nextOffered(c.kind, *c.lists, c.stopped), c.offered)
        << static_cast<int>(c.kind) << " " << c.lists->tfs.size() << c.lists->heapOffsets.size() << c.stopped;
}

// The two wordings differ only in spelling ("re begin"/"rebegin",
// "initialization"/"initialisation"). Only NTFS and FAT32 get the first one shown with a caption;
// every other kind, and a name that maps to no kind, gets the plain one.
TEST(ScanScreenRules, EveryKindSaysWhyNothingCanBeScannedWithoutASource) {
  const struct {
    const char* kind;
    const char* text;
    bool captioned;
  } cases[] = {
      {"NTFS", "Please Restart the program to re begin necessary initialization...", true},
      {"fat32", "Please Restart the program to re begin necessary initialization...", true},
      {"FAT16", "Please Restart the program to rebegin necessary initialisation...", false},
      {"extX", "Please Restart the program to rebegin necessary initialisation...", false},
      {"eXFAT", "Please Restart the program to rebegin necessary initialisation...", false},
      {"Unknown", "Please Restart the program to rebegin necessary initialisation...", false},
  };
  for (const auto& c : cases) {
    const ScreenMessage message = missingSourceMessage(quorvel::fileSystemNamed(c.kind));
    EXPECT_EQ(message.text, c.text) << c.kind;
    EXPECT_EQ(message.captioned, c.captioned) << c.kind;
  }
}

// A deleted file's State column and tooltip say what is left of it; a live
// entry's say nothing, and the journal's sentence stays beside the state's.
TEST(ScanScreenRules, DeletedFilesSayWhatIsLeftOfTheirContent) {
  using quorvel::ContentState;
  // tipSays lists fragments that must each appear in the tooltip; an empty list means the tooltip
  // must be empty. `from` names where the file was recovered from, or nullptr for none.
  const struct {
    const char* what;
    bool deleted;
    bool folder;
    std::optional<ContentState> state;
    const char* from;
    const char* column;
    std::vector<const char*> tipSays;  // empty: no tooltip
  } cases[] = {
      {"live", false, false, std::nullopt, nullptr, "", {}},
      {"intact", true, false, ContentState::Intact, nullptr, "Intact", {"saved whole"}},
      {"partly overwritten", true, false, ContentState::PartlyOverwritten, nullptr, "Partly overwritten",
       {"part of its space", "only the part before"}},
      {"lost", true, false, ContentState::Lost, nullptr, "Lost", {"cannot be saved"}},
      {"unknown", true, false, std::nullopt, nullptr, "", {}},
      {"from the journal", true, false, ContentState::Intact, "journal", "Intact",
       {"Deleted file recovered from the journal", "saved whole"}},
      {"from the journal, blocks taken", true, false, ContentState::PartlyOverwritten, "journal",
       "Partly overwritten", {"recovered from the journal", "only the part before"}},
      // A parser's answer for a folder or a live file is not shown.
      {"deleted folder", true, true, ContentState::Lost, nullptr, "", {}},
      {"live file with a state", false, false, ContentState::Lost, nullptr, "", {}},
  };
  // SCOPED_TRACE adds the row's `what` to every failure inside the loop, because the expectations
  // below carry no message of their own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh parser per row keeps each entry id free of earlier rows' entries.
    FakeParser parser;
    const EntryId id = parser.add(
        {.name = "f.txt", .folder = c.folder, .deleted = c.deleted, .contentState = c.state, .recoveredFrom = c.from});
    EXPECT_EQ(contentStateText(parser, id), c.column);
    const std::string tip = listRowToolTip(parser, id);
    // The tooltip is empty exactly when no fragment is expected: a live file, a folder, or a
    // deleted file whose state is unknown.
    EXPECT_EQ(tip.empty(), c.tipSays.empty()) << tip;
    for (const char* part : c.tipSays) EXPECT_NE(tip.find(part), std::string::npos) << tip;
    // One sentence for the state, one for the journal.
    const auto sentences = std::count(tip.begin(), tip.end(), '.');
    // Full stops are counted as sentence ends, as an upper bound: one for the state, and one more
    // only when the file was recovered from the journal.
    EXPECT_LE(sentences, c.from ? 2 : 1) << tip;
  }
}

// The name is passed apart from the path, so a slash inside it ("odd/name") is not taken as a
// folder. The folders are the parts between "ROOT/" and the name, and the path column is the path
// with "/name" removed, which is just "ROOT" for a file at the top.
TEST(ScanScreenRules, SearchHitsLieInTheFoldersOfTheirPath) {
  const struct {
    const char* path;
    const char* name;
    std::vector<std::string> folders;
    const char* folderPath;  // the list's path column
  } cases[] = {
      {"ROOT/readme.txt", "readme.txt", {}, "ROOT"},
      {"ROOT/Documents/Projects/2024/Q1/plan.txt", "plan.txt", {"Documents", "Projects", "2024", "Q1"},
       "ROOT/Documents/Projects/2024/Q1"},
      {"ROOT/a/b/c/x", "x", {"a", "b", "c"}, "ROOT/a/b/c"},
      {"ROOT/ORPHAN_ENTRY/left", "left", {"ORPHAN_ENTRY"}, "ROOT/ORPHAN_ENTRY"},
      {"ROOT/a/odd/name", "odd/name", {"a"}, "ROOT/a"},  // a name may hold a slash
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hitFolders(c.path, c.name), c.folders) << c.path;
    EXPECT_EQ(hitFolderPath(c.path, c.name), c.folderPath) << c.path;
  }
}

TEST(ScanScreenRules, TheStatusLineCountsSearchHits) {
  // A count of 1 takes the singular "file", and 0 takes the plural. A stopped search appends
  // "before the search was stopped" to the count.
  EXPECT_EQ(searchHitsText(0, false), "0 files found.");
  EXPECT_EQ(searchHitsText(1, false), "1 file found.");
  EXPECT_EQ(searchHitsText(1234, true), "1234 files found before the search was stopped.");
}
