// `quorvel-cli save` says why it cannot save: an output folder that takes no
// file is refused before the volume is scanned, and files the output volume
// refuses are counted with the first one's path and reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fs/ext/ExtBuilders.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr std::uint8_t kDir = 2;

std::unique_ptr<TempImage> twoFileVolume() {
  ExtVolumeBuilder v;
  v.setFile(12, {'f', 'i', 'r', 's', 't'});
  v.setFile(13, {'s', 'e', 'c', 'o', 'n', 'd'});
  v.setFolder(2, {directoryBlock({{2, ".", kDir}, {2, "..", kDir}, {12, "first.txt"}, {13, "second.txt"}},
                                 v.geometry().blockSize)});
  return v.materialize();
}

TEST(SaveRefusal, SaysWhyInOneSentenceAndExitsNonZero) {
  const auto image = twoFileVolume();
  TempFolder work;
  const fs::path file = work.path() / "a file";
  std::ofstream(file) << "x";
  const struct {
    const char* what;
    fs::path out;
    std::optional<std::uint64_t> fileLimit;
    std::string said;
  } cases[] = {
      {"below a regular file", file / "out", {},
       "quorvel-cli: Could not make the output folder " + (file / "out").string() + ": Not a directory.\n"},
      // Root passes over permission bits; sysfs makes no file for anyone.
      {"a folder no file can be made in", "/sys", {},
       "quorvel-cli: Could not write into the output folder /sys: Permission denied.\n"},
      // The limit is inherited by the command: a volume that takes one byte of each file.
      {"files the volume refuses", work.path() / "out", 1,
       "quorvel-cli: 2 files could not be saved whole. The first: " + (work.path() / "out" / "first.txt").string() +
           ": File too large.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fs::is_directory(c.out.parent_path())) continue;  // no sysfs here
    CommandResult r;
    {
      std::optional<FileSizeLimit> limit;
      if (c.fileLimit) limit.emplace(*c.fileLimit);
      r = runCommand({cliPath(), "save", image->path(), "--volume-image", "--out", c.out.string()});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.said);
  }
  EXPECT_EQ(readWhole(file), "x");
}

}  // namespace
}  // namespace quorvel
