/*
 * Exercises the save functions against a real temporary folder per test: saveFolderContents,
 * saveSingleFile, numberedName, the output-folder check and the user-facing texts. FakeParser
 * catalogues give content, times, holes and odd names, and a RecordingObserver captures ranges,
 * positions and status lines. The tests check what lands on disk: bytes, times, holes,
 * creation-time attributes, names made safe and numbered apart, links left in place, and files
 * removed on Stop. They also check the counts and the first-failure text in the summary.
 * PiecewiseParser hands content over in 64 KiB pieces so a stop can land in the middle of a file.
 */
#include "session/Saving.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "session/OutputNames.h"
#include "support/FakeParser.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::FakeParser;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below a folder, relative, with a trailing '/' for folders.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  // recursive_directory_iterator does not enter linked folders by default, so the list stays
  // within the output folder. Sorting makes it independent of directory order.
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class Saving : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so tests and processes running at once
  // never share a folder.
  void SetUp() override {
    out = fs::temp_directory_path() / ("quorvel-save-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(out);
    fs::create_directories(out);
  }
  void TearDown() override { fs::remove_all(out); }

  // A missing folder means the whole catalogue. The observer collects what every save in the test
  // reports.
  SaveSummary save(const FakeParser& p, std::optional<EntryId> folder = std::nullopt) {
    JobContext job(&observer);
    return saveFolderContents(p, folder, out, job);
  }

  fs::path out;
  test::RecordingObserver observer;
};

// Only docs is saved, so top.txt stays out. Its empty folder is made but not counted, giving 2
// files.
TEST_F(Saving, WritesTheFolderTreeWithContentAndTimes) {
  FakeParser p;
  const EntryId docs = p.folder("docs");
  const EntryId letter = p.file("letter.txt", docs, "dear reader");
  // The times are given as created, accessed, modified, as the checks below read them: mtime
  // 1100000000.250, atime 1200000000, creation 1000000000.5.
  p.entries[letter].times = {FileTime{1000000000, 5}, FileTime{1200000000, 0}, FileTime{1100000000, 250}};
  p.folder("empty", docs);
  const EntryId sparse = p.file("sparse.bin", docs, "head");
  p.entries[sparse].sparseTail = 10 << 20;
  p.file("top.txt", kNoEntry, "top");

  const SaveSummary summary = save(p, docs);
  EXPECT_EQ(summary.filesSaved, 2u);
  EXPECT_EQ(summary.filesFailed, 0u);
  EXPECT_EQ(tree(out), (std::vector<std::string>{"empty/", "letter.txt", "sparse.bin"}));
  // Times first: reading the file would move its access time.
  struct stat info {};
  ASSERT_EQ(stat((out / "letter.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 250);
  EXPECT_EQ(info.st_atim.tv_sec, 1200000000);
  char created[64] = {};
  // The attribute is checked only where the file system returned one. Its text is seconds, a dot
  // and the nanoseconds unpadded.
  if (getxattr((out / "letter.txt").c_str(), "user.creation_time", created, sizeof created) > 0) {
    EXPECT_STREQ(created, "1000000000.5");
  }

  EXPECT_EQ(readText(out / "letter.txt"), "dear reader");

  ASSERT_EQ(stat((out / "sparse.bin").c_str(), &info), 0);
  // 4 bytes of head plus the 10 MiB tail: 10485764.
  EXPECT_EQ(info.st_size, 4 + (10 << 20));
  EXPECT_LT(info.st_blocks * 512, 1 << 20);  // the zeros are a hole, not written blocks
  EXPECT_EQ(readText(out / "sparse.bin").substr(0, 4), "head");

  // The range covers the two files only. Each status is "saving File" with two spaces and the full
  // output path.
  EXPECT_EQ(observer.ranges.front(), (std::pair<std::int64_t, std::int64_t>{0, 2}));
  EXPECT_EQ(observer.positions.back(), 2);
  EXPECT_EQ(observer.statuses.front(), "saving File  " + (out / "letter.txt").string());
}

// Every file keeps its creation time as an attribute, whichever way the
// writers took it (a plain file, one with a hole, an empty one), where the
// output's file system keeps attributes at all.
TEST_F(Saving, EveryFileKeepsItsCreationTime) {
  // A probe file with a user attribute tells whether this file system keeps attributes; if not,
  // the test is skipped.
  const fs::path probe = out / "probe";
  std::ofstream(probe) << "x";
  if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
  fs::remove(probe);
  FakeParser p;
  const EntryId folder = p.folder("inner");
  std::vector<std::pair<std::string, std::string>> expected;  // path, creation time
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i);
    // Odd files go into inner and even ones to the top. Every third is empty, and every seventh
    // gets an 8192-byte hole, so all three writing paths are covered.
    const EntryId id = p.file(name, i % 2 ? folder : kNoEntry, i % 3 ? "content " + name : "");
    if (i % 7 == 0) p.entries[id].sparseTail = 8192;
    p.entries[id].times.created = FileTime{1000000000 + i, 123};
    expected.emplace_back((i % 2 ? "inner/" : "") + name, std::to_string(1000000000 + i) + ".123");
  }
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 300u);
  for (const auto& [path, created] : expected) {
    char value[64] = {};
    // One byte is kept back from the buffer, and the returned length, not a terminator, bounds the
    // text.
    const ssize_t length = getxattr((out / path).c_str(), "user.creation_time", value, sizeof value - 1);
    EXPECT_EQ(length > 0 ? std::string(value, static_cast<std::size_t>(length)) : "", created) << path;
  }
}

// Separators become underscores, as do the ".." folder ("_..") and the empty name ("_"). Outer
// spaces are trimmed, and a 304-byte name is cut to 255 bytes, here all n. Six files, none written
// outside.
TEST_F(Saving, NamesCannotLeaveTheOutputFolder) {
  FakeParser p;
  const EntryId up = p.folder("..");
  p.file("escaped", up, "x");
  p.file("../../etc-passwd", kNoEntry, "y");
  p.file("a/b", kNoEntry, "z");
  p.file("  spaced name.txt  ", kNoEntry, "s");
  p.file("", kNoEntry, "nameless");
  p.file(std::string(300, 'n') + ".txt", kNoEntry, "long");
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 6u);
  EXPECT_FALSE(fs::exists(out.parent_path() / "escaped"));
  EXPECT_TRUE(fs::exists(out / "_.." / "escaped"));
  EXPECT_TRUE(fs::exists(out / ".._.._etc-passwd"));
  EXPECT_TRUE(fs::exists(out / "a_b"));
  EXPECT_TRUE(fs::exists(out / "spaced name.txt"));
  EXPECT_TRUE(fs::exists(out / "_"));
  EXPECT_TRUE(fs::exists(out / std::string(255, 'n')));
}

// Three names are taken beforehand: a link to a folder, a link to a missing file, and a real
// folder where a file goes. Each saved entry takes the next numbered name, and the linked folder
// gets nothing.
TEST_F(Saving, ALinkInTheOutputFolderIsNotFollowed) {
  const fs::path elsewhere = out.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, out / "docs");
  fs::create_symlink(elsewhere / "target", out / "file.txt");
  fs::create_directory(out / "plain");  // a folder where a file goes
  FakeParser p;
  p.file("inside.txt", p.folder("docs"), "x");
  p.file("file.txt", kNoEntry, "y");
  p.file("plain", kNoEntry, "z");
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 3u);
  EXPECT_EQ(summary.filesFailed, 0u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The links stay as they were; the saved entries take the next names.
  EXPECT_TRUE(fs::is_symlink(out / "docs"));
  EXPECT_TRUE(fs::is_symlink(out / "file.txt"));
  EXPECT_EQ(readText(out / "docs (2)" / "inside.txt"), "x");
  EXPECT_EQ(readText(out / "file (2).txt"), "y");
  EXPECT_EQ(readText(out / "plain (2)"), "z");
  fs::remove_all(elsewhere);
}

// The output name is replaced, so the shared bytes behind the hard link are not overwritten.
TEST_F(Saving, AHardLinkInTheOutputFolderKeepsItsOtherName) {
  // A file saved over one that has a second name elsewhere replaces this
  // name only: the bytes behind the other name stay as they were.
  const fs::path elsewhere = out.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  {
    std::ofstream(elsewhere / "precious.txt") << "keep me";
  }
  fs::create_hard_link(elsewhere / "precious.txt", out / "file.txt");
  FakeParser p;
  p.file("file.txt", kNoEntry, "saved");
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 1u);
  EXPECT_EQ(readText(elsewhere / "precious.txt"), "keep me");
  EXPECT_EQ(readText(out / "file.txt"), "saved");
  fs::remove_all(elsewhere);
}

// A single-file save numbers past the link too, and firstFile reports the name actually used.
TEST_F(Saving, ASingleFileGoesPastALink) {
  const fs::path elsewhere = out.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere / "target", out / "file.txt");
  FakeParser p;
  const EntryId file = p.file("file.txt", kNoEntry, "y");
  JobContext job(&observer);
  EXPECT_EQ(saveSingleFile(p, file, out).firstFile, out / "file (2).txt");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove_all(elsewhere);
}

// "a/b", "a_b" and "a\nb" all become a_b and are numbered in catalogue order. Both 4096-byte names
// cut to 255 n, so the second is numbered. A NUL and a control byte each become an underscore, and
// the folders "dir/x" and "dir_x" become dir_x and dir_x (2).
TEST_F(Saving, CollidingSafeNamesGetDistinctNames) {
  FakeParser p;
  const std::string longName(4096, 'n');
  p.file("a/b", kNoEntry, "slash");
  p.file("a_b", kNoEntry, "underscore");
  p.file("a\nb", kNoEntry, "newline");
  p.file(longName, kNoEntry, "long one");
  p.file(longName + "x", kNoEntry, "long two");
  p.file(std::string("nul\0.txt", 8), kNoEntry, "nul");
  p.file("nul\x01.txt", kNoEntry, "control");
  const EntryId sub = p.folder("dir/x");
  p.file("inner", sub, "in the first folder");
  p.file("inner", p.folder("dir_x"), "in the second folder");
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 9u);
  // 251 bytes plus " (2)" is 255, the longest a name may be.
  std::string cut(251, 'n');
  EXPECT_EQ(tree(out), (std::vector<std::string>{"a_b", "a_b (2)", "a_b (3)", "dir_x (2)/", "dir_x (2)/inner", "dir_x/",
                                                 "dir_x/inner", cut + " (2)", std::string(255, 'n'), "nul_ (2).txt",
                                                 "nul_.txt"}));
  EXPECT_EQ(readText(out / "a_b"), "slash");
  EXPECT_EQ(readText(out / "a_b (2)"), "underscore");
  EXPECT_EQ(readText(out / "a_b (3)"), "newline");
  EXPECT_EQ(readText(out / cut.append(" (2)")), "long two");
  EXPECT_EQ(readText(out / "nul_ (2).txt"), "control");
  EXPECT_EQ(readText(out / "dir_x (2)" / "inner"), "in the second folder");
}

TEST(OutputNameNumbers, KeepTheExtensionAndTheLimit) {
  // The number goes before the last extension only, and a name that starts with a dot has no
  // extension.
  EXPECT_EQ(numberedName("photo.jpg", 2), "photo (2).jpg");
  EXPECT_EQ(numberedName(".profile", 3), ".profile (3)");
  EXPECT_EQ(numberedName("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numberedName("no-extension", 10), "no-extension (10)");
  // A cut inside a two-byte character moves before it.
  std::string wide;
  // 127 two-byte characters make 254 bytes. Adding " (2)" would give 258, so the cut at 251 falls
  // inside a character and moves back to 250, giving 254 bytes.
  for (int i = 0; i < 127; ++i) wide += "\xC3\xA9";
  const std::string numbered = numberedName(wide, 2);
  EXPECT_LE(numbered.size(), 255u);
  EXPECT_EQ(numbered, wide.substr(0, 250) + " (2)");
}

// The "." folder is not entered, and the never-saved file is neither written nor counted. Only the
// unreadable file counts as failed.
TEST_F(Saving, SkippedAndUnreadableFiles) {
  FakeParser p;
  const EntryId dot = p.folder(".");
  p.file("not-entered", dot, "x");
  p.entries[p.file("$BadClus", kNoEntry, "never")].neverSaved = true;
  const EntryId broken = p.file("broken", kNoEntry, "partial");
  p.entries[broken].unreadable = true;
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 0u);
  EXPECT_EQ(summary.filesFailed, 1u);
  EXPECT_FALSE(fs::exists(out / "$BadClus"));
  EXPECT_FALSE(fs::exists(out / "not-entered"));
}

// Small files are 20 + i bytes, and Large and Understated ones are 3 MiB + i. Understated claims
// 10 bytes. An other-i file follows each, so 2 * n files are saved, and the same.txt copies are
// numbered in catalogue order whatever their size.
TEST_F(Saving, FilesOfOneNameEachKeepTheirContent) {
  // Small files are written on other threads, large ones on the save's own,
  // and a size can understate the content: whichever way each goes, every
  // file of the name lands whole under a name of its own.
  enum Kind { Small, Large, Understated };
  const auto contentOf = [](Kind kind, int index) {
    const std::size_t length = kind == Small ? 20 + index : (3u << 20) + index;
    std::string text(length, static_cast<char>('a' + index % 26));
    return text;
  };
  const std::vector<std::vector<Kind>> orders = {
      {Small, Small}, {Large, Small}, {Small, Large}, {Small, Understated}, {Understated, Small},
      {Small, Small, Small, Small, Small, Small, Small, Small, Large, Small, Small, Small}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    FakeParser p;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
      const EntryId id = p.file("same.txt", kNoEntry, contentOf(order[i], i));
      if (order[i] == Understated) p.entries[id].claimedSize = 10;
      p.file("other-" + std::to_string(i) + ".txt", kNoEntry, "beside");
    }
    fs::remove_all(out);
    const SaveSummary summary = save(p);
    EXPECT_EQ(summary.filesSaved, 2 * order.size());
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
      const std::string name = i == 0 ? "same.txt" : numberedName("same.txt", static_cast<unsigned>(i + 1));
      EXPECT_EQ(readText(out / name), contentOf(order[i], i)) << name;
    }
  }
}

// 2000 files: every third at the top, the rest in many, and every hundredth with a 512 KiB hole.
// One status per file is expected.
TEST_F(Saving, ManySmallFilesKeepTheirBytesHolesAndTimes) {
  FakeParser p;
  const EntryId folder = p.folder("many");
  for (int i = 0; i < 2000; ++i) {
    const EntryId id = p.file("f" + std::to_string(i), i % 3 ? folder : kNoEntry, "file " + std::to_string(i));
    p.entries[id].times.modified = FileTime{1000000 + i, 0};
    if (i % 100 == 0) p.entries[id].sparseTail = 512 << 10;
  }
  const SaveSummary summary = save(p);
  EXPECT_EQ(summary.filesSaved, 2000u);
  EXPECT_EQ(observer.statuses.size(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    const fs::path path = (i % 3 ? out / "many" : out) / ("f" + std::to_string(i));
    const std::string text = "file " + std::to_string(i);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000 + i);
    if (i % 100 == 0) {
      EXPECT_EQ(info.st_size, static_cast<off_t>(text.size() + (512 << 10)));
      // Less than half the hole is allocated, so the zeros were not written out.
      EXPECT_LT(info.st_blocks * 512, 256 << 10);
    }
    EXPECT_EQ(readText(path).substr(0, text.size()), text);
  }
  // Statuses come in catalogue order, as when saving one after another.
  std::vector<std::string> expected;
  // i = 0, 3, 6 and so on are the top files, expected in ascending order among the statuses.
  for (int i = 0; i < 2000; i += 3) expected.push_back("saving File  " + (out / ("f" + std::to_string(i))).string());
  std::vector<std::string> top;
  for (const std::string& status : observer.statuses)
    if (status.find("/many/") == std::string::npos) top.push_back(status);
  EXPECT_EQ(top, expected);
}

// With folders only there are no files, so the range is 0 to 0 while both folders are still made.
TEST_F(Saving, FoldersOnlyGiveAnEmptyRangeAndStopEndsTheSave) {
  FakeParser p;
  p.folder("b", p.folder("a"));
  save(p);
  EXPECT_EQ(tree(out), (std::vector<std::string>{"a/", "a/b/"}));
  EXPECT_EQ(observer.ranges.front(), (std::pair<std::int64_t, std::int64_t>{0, 0}));

  FakeParser many;
  for (int i = 0; i < 10; ++i) many.file("f" + std::to_string(i), kNoEntry, "x");
  struct StopAfterThree : test::RecordingObserver {
    JobContext* job = nullptr;
    void statusChanged(const std::string& text) override {
      // Stop is asked on the third status, before it is recorded. The third file is still saved,
      // so the count is 3.
      if (++count == 3) job->requestStop();
      RecordingObserver::statusChanged(text);
    }
    int count = 0;
  } stopper;
  JobContext job(&stopper);
  stopper.job = &job;
  fs::remove_all(out);
  const SaveSummary summary = saveFolderContents(many, std::nullopt, out, job);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.filesSaved, 3u);
}

TEST(SavingTexts, OutputFolderAndQuestion) {
  // Blank or whitespace-only text gives no folder, and surrounding whitespace is trimmed from a
  // path.
  EXPECT_FALSE(outputFolderFromText(""));
  EXPECT_FALSE(outputFolderFromText("   \t"));
  EXPECT_EQ(outputFolderFromText("  /tmp/out "), fs::path("/tmp/out"));
  EXPECT_EQ(saveQuestion(42),
            "number of files found inside this folder = 42 .do u want to continue dumping these files..?");
}

// Whatever refuses a file, the save names the first file that failed and
// why, and its last word keeps "work done" and adds the counts and that.
TEST_F(Saving, TheFirstFailureSaysWhichFileAndWhy) {
  const std::string big(2u << 20, 'b');  // streamed on the save's own thread
  // Each case lists files in catalogue order. A limited case lets no file pass 4 bytes, and the
  // expected failure is relative to the output folder.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> unreadable;
    bool limited;  // files may not grow past 4 bytes
    std::uint64_t saved;
    std::string firstFailure;  // below the output folder
  } cases[] = {
      {"unreadable content", {{"broken", "partial"}}, {"broken"}, false, 0, "broken: its content could not be read whole."},
      {"a held file refused", {{"held.txt", "more than four"}}, {}, true, 0, "held.txt: File too large."},
      {"a streamed file refused", {{"large.bin", big}}, {}, true, 0, "large.bin: File too large."},
      {"the first of several",
       {{"a.txt", "more than four"}, {"ok", "ok"}, {"b.txt", "more than four"}, {"c.bin", big}},
       {},
       true,
       1,
       "a.txt: File too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    fs::create_directories(out);
    FakeParser p;
    for (const auto& [name, content] : c.files) {
      const EntryId id = p.file(name, kNoEntry, content);
      p.entries[id].unreadable = std::find(c.unreadable.begin(), c.unreadable.end(), name) != c.unreadable.end();
    }
    SaveSummary summary;
    {
      std::optional<test::FileSizeLimit> limit;
      if (c.limited) limit.emplace(4);
      summary = save(p);
    }
    EXPECT_EQ(summary.filesSaved, c.saved);
    EXPECT_EQ(summary.filesFailed, c.files.size() - c.saved);
    // The first failure in catalogue order is reported as the full output path, a colon and the
    // reason. In the last case a.txt comes first although b.txt and c.bin fail too.
    const std::string failure = (out / c.firstFailure).string();
    EXPECT_EQ(summary.firstFailure, failure);
    // With failures the message is "work done — S of N files saved: " followed by the first
    // failure; with none, it is just "work done".
    EXPECT_EQ(saveDoneMessage(summary, c.files.size()), "work done \u2014 " + std::to_string(c.saved) + " of " +
                                                            std::to_string(c.files.size()) + " files saved: " + failure);
  }
  FakeParser fine;
  fine.file("fine.txt", kNoEntry, "fine");
  fs::remove_all(out);
  const SaveSummary summary = save(fine);
  EXPECT_TRUE(summary.firstFailure.empty());
  EXPECT_EQ(saveDoneMessage(summary, 1), "work done");
}

// Hands content over in pieces and lets the test act after the first piece
// of a file that has more, as a user who presses Stop while a large file
// is being written.
class PiecewiseParser : public FakeParser {
 public:
  // A sink that refuses a piece ends the read with false. The callback runs once, after the first
  // piece, and only for content longer than one piece.
  bool readContent(EntryId id, ContentSink& sink) const override {
    const std::vector<std::uint8_t>& content = entries.at(id).content;
    constexpr std::size_t kPiece = 64u << 10;
    for (std::size_t at = 0; at < content.size(); at += kPiece) {
      if (!sink.write(Bytes(content).subspan(at, std::min(kPiece, content.size() - at)))) return false;
      if (at == 0 && content.size() > kPiece && afterFirstPiece) afterFirstPiece();
    }
    return true;
  }
  std::function<void()> afterFirstPiece;
};

// A Stop in the middle of a file leaves no part of it under its name: the
// file is removed and counted as not saved; what was named before it is
// finished whole. At the top and inside a folder alike.
TEST_F(Saving, AStopInTheMiddleOfAFileRemovesIt) {
  // before.txt is finished whole. large.bin is removed and counted failed, and after.txt is never
  // reached, so it counts neither way.
  for (const std::string folder : {"", "inner"}) {
    SCOPED_TRACE(folder);
    fs::remove_all(out);
    PiecewiseParser p;
    const EntryId parent = folder.empty() ? kNoEntry : p.folder(folder);
    const std::string at = folder.empty() ? "" : folder + "/";
    p.file("before.txt", parent, "held in memory");
    const EntryId large = p.file("large.bin", parent, std::string(3u << 20, 'L'));
    p.file("after.txt", parent, "never reached");
    JobContext job;
    p.afterFirstPiece = [&] { job.requestStop(); };
    const SaveSummary summary = saveFolderContents(p, std::nullopt, out, job);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.filesSaved, 1u);
    EXPECT_EQ(summary.filesFailed, 1u);
    EXPECT_EQ(summary.firstFailure, (out / (at + "large.bin")).string() +
                                        ": the save was stopped while it was being written, and the part written "
                                        "was removed.");
    EXPECT_EQ(test::filesBelow(out), (std::map<std::string, std::string>{{at + "before.txt", "held in memory"}}));
    // The large file has more than one piece, so the stop really fell inside it.
    EXPECT_GT(p.size(large), 64u << 10);
  }
}

// Files are made inside their open output folder; a save holds only a few
// such folders open, so a tree deeper and wider than the descriptors the
// process may have still lands whole, each file in its own folder.
TEST_F(Saving, ATreeDeeperThanTheDescriptorLimitLandsWhole) {
  // A chain of 150 nested folders and 150 sibling folders each need more descriptors than the
  // lowered limit of at most 128 allows, if each open folder kept one.
  constexpr int kLevels = 150;
  constexpr int kSiblings = 150;
  FakeParser p;
  std::map<std::string, std::string> expected;
  EntryId parent = kNoEntry;
  std::string at;
  for (int level = 0; level < kLevels; ++level) {
    parent = p.folder("d", parent);
    at += "d/";
    p.file("level.txt", parent, "level " + std::to_string(level));
    expected[at + "level.txt"] = "level " + std::to_string(level);
  }
  const EntryId wide = p.folder("wide");
  for (int i = 0; i < kSiblings; ++i) {
    const std::string name = "s" + std::to_string(i);
    p.file("one.txt", p.folder(name, wide), name);
    expected["wide/" + name + "/one.txt"] = name;
  }
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
  rlimit fewer = previous;
  fewer.rlim_cur = std::min<rlim_t>(previous.rlim_cur, 128);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
  const SaveSummary summary = save(p);
  // The old limit is restored right after the save, before any check can end the test early.
  setrlimit(RLIMIT_NOFILE, &previous);
  EXPECT_EQ(summary.filesFailed, 0u) << summary.firstFailure;
  EXPECT_EQ(summary.filesSaved, expected.size());
  EXPECT_EQ(test::filesBelow(out), expected);
}

// Statuses and the path a single file went to read as the output folder
// joined with the name, however the folder was spelled.
TEST_F(Saving, PathsReadAsTheFolderJoinedWithTheName) {
  // The folder is spelled plain, with a trailing "/" and with "/.". Expected paths are built with
  // the same path join, so "/." gives out/./one.txt.
  for (const std::string spelled : {"", "/", "/."}) {
    SCOPED_TRACE(spelled);
    fs::remove_all(out);
    const fs::path folder = out.string() + spelled;
    FakeParser p;
    const EntryId id = p.file("one.txt", kNoEntry, "content");
    EXPECT_EQ(saveSingleFile(p, id, folder).firstFile, folder / "one.txt");
    test::RecordingObserver seen;
    JobContext job(&seen);
    fs::remove_all(out);
    // The second save covers one.txt and inner/two.txt, so two statuses are expected in catalogue
    // order.
    p.file("two.txt", p.folder("inner"), "more");
    saveFolderContents(p, std::nullopt, folder, job);
    EXPECT_EQ(seen.statuses, (std::vector<std::string>{"saving File  " + (folder / "one.txt").string(),
                                                        "saving File  " + (folder / "inner" / "two.txt").string()}));
    EXPECT_EQ(readText(out / "inner" / "two.txt"), "more");
  }
}

// Before a save starts, the output folder is made and proven to take a file;
// where it cannot, one sentence says which folder and the system's reason.
TEST(SaveCheck, AFolderThatTakesNoFileIsRefusedInOneSentence) {
  test::TempFolder work;
  const fs::path file = work.path() / "a file";
  std::ofstream(file) << "x";
  const struct {
    const char* what;
    fs::path folder;
    bool limited;  // no file may grow
    std::string failure;  // empty: ready
  } cases[] = {
      {"a missing folder", work.path() / "new" / "out", false, ""},
      {"a folder that holds files", work.path(), false, ""},
      {"below a regular file", file / "out", false,
       "Could not make the output folder " + (file / "out").string() + ": Not a directory."},
      // Root passes over permission bits; sysfs makes no file for anyone.
      {"a folder no file can be made in", "/sys", false,
       "Could not write into the output folder /sys: Permission denied."},
      {"a volume that takes no more", work.path() / "full", true,
       "Could not write into the output folder " + (work.path() / "full").string() + ": File too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fs::is_directory(c.folder.parent_path())) continue;  // no sysfs here
    const bool takesFiles = c.failure.empty();
    // The folder's files are taken beforehand, so the check can show the probe file leaves nothing
    // behind.
    const auto before = takesFiles ? test::filesBelow(c.folder) : std::map<std::string, std::string>{};
    OutputFolderMade made;
    {
      std::optional<test::FileSizeLimit> limit;
      if (c.limited) limit.emplace(0);
      made = prepareOutputFolder(c.folder);
    }
    EXPECT_EQ(made.ready, takesFiles);
    EXPECT_EQ(made.failure, c.failure);
    if (takesFiles) EXPECT_EQ(test::filesBelow(c.folder), before);  // the probe is gone
    if (c.limited) EXPECT_FALSE(fs::exists(c.folder));  // made only to be refused
  }
  // The regular file that blocked a folder below it is left unchanged.
  EXPECT_EQ(test::readWhole(file), "x");
}

TEST(SaveCheck, OnlyAClearShortOfSpaceIsSaid) {
  test::TempFolder out;
  // Needing nothing gives no message. Needing the largest 64-bit count must give one that starts
  // with "The files to save take " and names the folder's free space.
  EXPECT_FALSE(spaceShortfall(out.path(), 0));
  const std::optional<std::string> said = spaceShortfall(out.path(), std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(said);
  EXPECT_EQ(said->rfind("The files to save take ", 0), 0u) << *said;
  EXPECT_NE(said->find(out.path().string() + " has only "), std::string::npos) << *said;
}

// A file from inside deep goes straight into the output folder without deep, and the missing
// folder new is made for it.
TEST_F(Saving, SingleFileGoesIntoTheOutputFolder) {
  FakeParser p;
  const EntryId id = p.file("one.txt", p.folder("deep"), "content");
  const auto written = saveSingleFile(p, id, out / "new").firstFile;
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, out / "new" / "one.txt");
  EXPECT_EQ(readText(*written), "content");
}

}  // namespace
}  // namespace quorvel
