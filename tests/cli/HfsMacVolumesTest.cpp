// `quorvel-cli ls` and `save` on HFS+ volumes that hold what macOS writes
// and Linux tools do not: file and folder hard links, compressed files of
// every kind, and an HFS volume wrapping an HFS+ one
// (tests/fixtures/build-hfs-mac-images). Each image comes with a manifest of
// every file's path, size and SHA-256 as it was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliListing.h"
#include "support/TestSupport.h"
#include "support/TskOracle.h"

namespace quorvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct Original {
  std::uint64_t size = 0;
  std::string sha256;
};

// Path ("Docs/a.txt") -> what the file held when the image was made.
std::map<std::string, Original> manifest(const std::string& image) {
  const std::string text = readWhole(fixtureImage(fs::path("hfs-mac") / (image + ".json")));
  static const std::regex item(R"re("/([^"]+)":\s*\{\s*"sha256":\s*"([0-9a-f]{64})",\s*"size":\s*([0-9]+))re");
  std::map<std::string, Original> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = {std::stoull((*it)[3]), (*it)[2]};
  if (out.size() < 5) throw std::runtime_error("the manifest of " + image + " lists only " + std::to_string(out.size()));
  return out;
}

// The SHA-256 of each file below a folder, by relative path.
std::map<std::string, std::string> sha256Below(const fs::path& folder) {
  std::vector<std::string> argv = {"sha256sum", "--"};
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) argv.push_back(item.path().string());
  std::map<std::string, std::string> out;
  if (argv.size() == 2) return out;
  const CommandResult r = runCommand(argv);
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 66) out[fs::relative(line.substr(66), folder).generic_string()] = line.substr(0, 64);
  return out;
}

struct MacCase {
  std::string name;
  std::string image;
  std::vector<std::string> mode;
};

void PrintTo(const MacCase& c, std::ostream* os) { *os << c.name; }

const std::vector<MacCase> kMacCases = {
    {"Links", "hfs-links", {}},
    {"LinksDeep", "hfs-links", {"--mode", "deep"}},
    {"Compressed", "hfs-compressed", {}},
    {"CompressedDeep", "hfs-compressed", {"--mode", "deep"}},
};

class HfsMacVolume : public ::testing::TestWithParam<MacCase> {
 protected:
  fs::path image() const { return fixtureImage(fs::path("hfs-mac") / (GetParam().image + ".img")); }
  std::vector<std::string> selection() const {
    std::vector<std::string> s = {"--volume-image"};
    s.insert(s.end(), GetParam().mode.begin(), GetParam().mode.end());
    return s;
  }
};

// Every name of every file, at the size its user sees (the uncompressed
// size; a link's file's size); the private folders that hold what links
// name are not part of the tree.
TEST_P(HfsMacVolume, ListsEveryNameAtItsUsersSize) {
  const Listing ls = listVolume(image(), selection());
  std::vector<std::string> problems;
  for (const auto& [path, original] : manifest(GetParam().image)) {
    const std::vector<const LsEntry*> listed = ls.at("ROOT/" + path);
    if (listed.size() != 1) {
      problems.push_back(path + ": listed " + std::to_string(listed.size()) + " times");
      continue;
    }
    if (listed[0]->folder || static_cast<std::uint64_t>(listed[0]->size) != original.size)
      problems.push_back(path + ": size " + std::to_string(listed[0]->size) + ", written " +
                         std::to_string(original.size));
  }
  for (const LsEntry& e : ls.entries)
    if (e.path.find("Private") != std::string::npos || e.path.find("/iNode") != std::string::npos ||
        e.path.find("/dir_") != std::string::npos)
      problems.push_back(e.path + ": a private folder's entry is in the tree");
  expectNoProblems(problems, "listing differences from the files written");
}

// Every file comes back with the bytes it was written with, whatever name
// it is saved under and however it was stored.
TEST_P(HfsMacVolume, SavesEveryFileByteForByte) {
  TempFolder temp;
  const fs::path out = temp.path() / "saved";
  std::vector<std::string> args = {"save", image().string()};
  for (const std::string& s : selection()) args.push_back(s);
  args.insert(args.end(), {"--path", "ROOT", "--out", out.string()});
  const CommandResult r = cli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, std::string> saved = sha256Below(out);
  std::vector<std::string> problems;
  for (const auto& [path, original] : manifest(GetParam().image)) {
    const auto got = saved.find(path);
    if (got == saved.end()) {
      // An empty file has no content to make a file of.
      if (original.size != 0) problems.push_back(path + ": not saved");
      continue;
    }
    if (got->second != original.sha256) problems.push_back(path + ": saved bytes differ from those written");
  }
  // A symbolic link keeps its target as its content.
  if (GetParam().image == "hfs-links" && readWhole(out / "Docs/readme-link") != "readme.txt")
    problems.push_back("Docs/readme-link: saved without its target as content");
  expectNoProblems(problems, "saved files that differ from those written");
}

INSTANTIATE_TEST_SUITE_P(Images, HfsMacVolume, ::testing::ValuesIn(kMacCases),
                         [](const ::testing::TestParamInfo<MacCase>& info) { return info.param.name; });

// An HFS volume wrapping an HFS+ one lists and saves as the HFS+ volume
// alone, and is found as HFS+.
TEST(HfsWrappedVolume, ReadsAsTheVolumeInside) {
  const fs::path wrapped = fixtureImage("hfs-mac/hfs-wrapped.img");
  const fs::path bare = fixtureImage("hfs-mac/hfs-wrapped-bare.img");
  const CommandResult a = cli({"ls", wrapped.string(), "--volume-image", "--json"});
  const CommandResult b = cli({"ls", bare.string(), "--volume-image", "--json"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_GT(parseListing(b.out).entries.size(), 2u);
  EXPECT_EQ(a.out, b.out);

  const CommandResult volumes = cli({"volumes", wrapped.string(), "--json"});
  ASSERT_EQ(volumes.exitCode, 0) << volumes.err;
  EXPECT_NE(volumes.out.find("\"HFS+\""), std::string::npos) << volumes.out;

  TempFolder temp;
  for (const auto& [image, folder] : {std::pair{wrapped, "w"}, std::pair{bare, "b"}}) {
    const CommandResult r = cli({"save", image.string(), "--volume-image", "--path", "ROOT", "--out",
                                 (temp.path() / folder).string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(filesBelow(temp.path() / "w"), filesBelow(temp.path() / "b"));
}

// A resource fork is offered beside its file as NAME.rsrc, with the fork's
// bytes as The Sleuth Kit reads them (its attribute type 4353 is the fork).
TEST(HfsResourceFork, IsOfferedBesideItsFileAsTheSleuthKitReadsIt) {
  const fs::path image = fixtureImage("hfs-mac/hfs-links.img");
  std::string inode;
  for (const TskEntry& e : flsEntries(image, "hfs"))
    if (e.path == "Docs/with-rsrc.txt") inode = e.inode;
  ASSERT_FALSE(inode.empty());
  const std::string fork = icat(image, inode + "-4353", "hfs");
  ASSERT_FALSE(fork.empty());

  const Listing ls = listVolume(image, {"--volume-image"});
  const std::vector<const LsEntry*> listed = ls.at("ROOT/Docs/with-rsrc.txt.rsrc");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(static_cast<std::size_t>(listed[0]->size), fork.size());
  TempFolder temp;
  const CommandResult r = cli({"save", image.string(), "--volume-image", "--path", "ROOT/Docs/with-rsrc.txt.rsrc",
                               "--out", temp.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(filesBelow(temp.path()), (std::map<std::string, std::string>{{"with-rsrc.txt.rsrc", fork}}));
  // A compressed file's resource fork holds its data: no entry of its own.
  const Listing compressed = listVolume(fixtureImage("hfs-mac/hfs-compressed.img"), {"--volume-image"});
  for (const LsEntry& e : compressed.entries) EXPECT_FALSE(e.path.ends_with(".rsrc")) << e.path;
}

// A link record whose link ID names no file in the private folder: listed,
// but its save says it could not be read, never an empty file as if whole.
TEST(HfsMacDamage, ALinkWhoseFileIsGoneIsNotSavedAsWhole) {
  std::string bytes = readWhole(fixtureImage("hfs-mac/hfs-links.img"));
  // The link record of Docs/twice.txt: its key names it; the link ID is
  // the record's BSD "special" field.
  std::string name;
  for (const char c : std::string("twice.txt")) name += std::string{'\0', c};
  const std::size_t at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  const std::size_t key = at - 8;
  const std::size_t data = key + 2 + (static_cast<unsigned char>(bytes[key]) << 8 | static_cast<unsigned char>(bytes[key + 1]));
  ASSERT_EQ(bytes.substr(data + 48, 8), "hlnkhfs+");
  bytes.replace(data + 44, 4, std::string("\x7f\xff\xff\xf0", 4));
  TempImage image(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

  const Listing ls = listVolume(image.path(), {"--volume-image"});
  EXPECT_EQ(ls.at("ROOT/Docs/twice.txt").size(), 1u);
  TempFolder temp;
  const CommandResult r =
      cli({"save", image.path(), "--volume-image", "--path", "ROOT/Docs/twice.txt", "--out", temp.path().string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("whole"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvel
