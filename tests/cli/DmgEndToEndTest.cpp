// The HFS+ volume, the Apple-partitioned HFS+ disk and the GPT disk written
// as .dmg images (tests/fixtures/build-dmg-images): dmg2img unpacks each to
// the raw original, the backend reads the same bytes, and quorvel-cli lists,
// saves and finds volumes in each as in the raw original. Then damaged
// images: each is refused with one sentence, or reads its bad chunk as an
// error instead of as zeros.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/FileReadSeek.h"
#include "support/CliListing.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

[[maybe_unused]] const bool kInUtc = useUtc();

fs::path dmgFixture(const std::string& name) { return fixtureImage(fs::path("dmg") / name); }

struct DmgCase {
  std::string dmg;  // below dmg/
  std::string raw;  // below the fixture folder
};
void PrintTo(const DmgCase& c, std::ostream* os) { *os << c.dmg; }

std::string caseName(const ::testing::TestParamInfo<DmgCase>& info) {
  std::string name = info.param.dmg;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

const std::vector<DmgCase> kVolumeImages = {
    {"hfs-main-zlib.dmg", "hfs/hfs-main.img"},
    {"hfs-main-mixed.dmg", "hfs/hfs-main.img"},
    {"hfs-main-rsrc.dmg", "hfs/hfs-main.img"},
};
const std::vector<DmgCase> kDiskImages = {
    {"hfs-disk.dmg", "hfs/hfs-disk.iso"},
    {"gpt.dmg", "gpt.img"},
};

std::vector<DmgCase> allImages() {
  std::vector<DmgCase> all = kVolumeImages;
  all.insert(all.end(), kDiskImages.begin(), kDiskImages.end());
  return all;
}

// The whole disk as the backend reads it, in uneven pieces that cross
// chunk boundaries.
std::string readThroughBackend(const FileReadSeek& source) {
  std::string bytes(source.sourceLength(), '\0');
  const std::size_t piece = 3 * 1024 * 1024 + 1536;
  for (std::uint64_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t count = std::min<std::uint64_t>(piece, bytes.size() - at);
    if (!source.readAt(static_cast<std::int64_t>(at), bytes.data() + at, count))
      throw std::runtime_error("read at " + std::to_string(at) + " failed: " + source.lastErrorText());
  }
  return bytes;
}

class DmgImages : public ::testing::TestWithParam<DmgCase> {};

// dmg2img is the oracle for the layout the fixture maker writes: both it
// and the backend give back the raw image byte for byte.
TEST_P(DmgImages, ReadAsDmg2imgUnpacksThem) {
  const DmgCase& c = GetParam();
  const std::string raw = readWhole(fixtureImage(c.raw));
  TempFolder folder;
  const fs::path unpacked = folder.path() / "unpacked.img";
  const CommandResult oracle = runCommand({"dmg2img", "-s", "-i", dmgFixture(c.dmg).string(), "-o", unpacked.string()});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  EXPECT_TRUE(readWhole(unpacked) == raw) << "dmg2img unpacked something else";

  FileReadSeek source;
  ASSERT_TRUE(source.open(dmgFixture(c.dmg).string())) << source.lastErrorText();
  ASSERT_EQ(source.sourceLength(), raw.size());
  EXPECT_TRUE(readThroughBackend(source) == raw) << "the backend read something else";
}

// What dataFrom passes over is zeros in the raw image, and zero chunks are
// passed over.
TEST_P(DmgImages, HolesAreZeroChunks) {
  const DmgCase& c = GetParam();
  const std::string raw = readWhole(fixtureImage(c.raw));
  FileReadSeek source;
  ASSERT_TRUE(source.open(dmgFixture(c.dmg).string())) << source.lastErrorText();
  std::uint64_t skipped = 0;
  for (std::uint64_t at = 0; at < raw.size();) {
    const std::uint64_t data = source.dataFrom(at);
    ASSERT_GE(data, at);
    ASSERT_LE(data, raw.size());
    for (std::uint64_t i = at; i < data; ++i) ASSERT_EQ(raw[i], '\0') << "a hole at byte " << i << " holds data";
    skipped += data - at;
    at = data + 512;
  }
  EXPECT_GT(skipped, 0u) << "no zero chunk was passed over";
}

INSTANTIATE_TEST_SUITE_P(All, DmgImages, ::testing::ValuesIn(allImages()), caseName);

class DmgVolumeImages : public ::testing::TestWithParam<DmgCase> {};

TEST_P(DmgVolumeImages, ListsAndSavesAsTheRawImage) {
  const DmgCase& c = GetParam();
  const fs::path raw = fixtureImage(c.raw);
  const fs::path image = dmgFixture(c.dmg);
  expectReadsAsTheRawImage(raw, image);
}

INSTANTIATE_TEST_SUITE_P(Hfs, DmgVolumeImages, ::testing::ValuesIn(kVolumeImages), caseName);

class DmgDiskImages : public ::testing::TestWithParam<DmgCase> {};

// The volume list, the advanced scan, and the last listed volume's files
// are those of the raw disk.
TEST_P(DmgDiskImages, FindsTheVolumesOfTheRawImage) {
  const DmgCase& c = GetParam();
  const fs::path raw = fixtureImage(c.raw);
  const fs::path image = dmgFixture(c.dmg);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--advanced"}}) {
    std::vector<std::string> args = {"volumes", raw.string(), "--json"};
    args.insert(args.end(), options.begin(), options.end());
    const CommandResult want = cli(args);
    ASSERT_EQ(want.exitCode, 0) << want.err;
    args[1] = image.string();
    const CommandResult got = cli(args);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, want.out) << (options.empty() ? "tables" : "advanced");
  }
  const auto volumes = parseJsonLines(cli({"volumes", raw.string(), "--json"}).out);
  ASSERT_FALSE(volumes.empty());
  const std::string last = jsonText(volumes.back(), "label");
  const CommandResult want = cli({"ls", raw.string(), "--volume", last, "--json"});
  ASSERT_EQ(want.exitCode, 0) << want.err;
  const CommandResult got = cli({"ls", image.string(), "--volume", last, "--json"});
  EXPECT_EQ(got.out, want.out) << got.err;
}

INSTANTIATE_TEST_SUITE_P(Disks, DmgDiskImages, ::testing::ValuesIn(kDiskImages), caseName);

// --- Damaged images: one sentence that names the cause, and no crash.

struct BrokenCase {
  const char* dmg;
  const char* said;  // a part of the one error sentence
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.dmg; }

class BrokenDmgImages : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDmgImages, AreRefusedWithTheCause) {
  const BrokenCase& c = GetParam();
  const fs::path image = dmgFixture(c.dmg);
  const CommandResult result = cli({"volumes", image.string()});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(image.string()), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, BrokenDmgImages,
    ::testing::Values(BrokenCase{"bad-plist-past-file.dmg", "its block tables lie past the end of the file"},
                      BrokenCase{"bad-chunk-past-disk.dmg", "lies past the disk's"},
                      BrokenCase{"bad-huge-chunk.dmg", "claims more than 64 MiB"},
                      BrokenCase{"bad-overlap.dmg", "two chunks claim sector"},
                      BrokenCase{"bad-no-tables.dmg", "has no block tables"},
                      BrokenCase{"bad-data-past-file.dmg", "lies past the end of the file"},
                      BrokenCase{"bad-segmented.dmg", "it is part 1 of a segmented image of 2 parts"},
                      BrokenCase{"bad-encrypted.dmg", "This .dmg image is encrypted"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
      std::string name = info.param.dmg;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

class UnreadableChunks : public ::testing::TestWithParam<std::string> {};

// A compressed chunk cut short, or of a type this build cannot decode, is a
// read error where it lies, not zeros or the half that decoded; the chunks
// around it still read as the raw image.
TEST_P(UnreadableChunks, AreReadErrorsOnlyWhereTheyLie) {
  const std::string raw = readWhole(fixtureImage("hfs/hfs-main.img"));
  FileReadSeek source;
  ASSERT_TRUE(source.open(dmgFixture(GetParam()).string())) << source.lastErrorText();
  ASSERT_EQ(source.sourceLength(), raw.size());
  std::uint64_t failed = 0;
  std::uint64_t matched = 0;
  std::string sector(512, '\0');
  for (std::uint64_t at = 0; at < raw.size(); at += 512) {
    if (!source.readAt(static_cast<std::int64_t>(at), sector.data(), sector.size())) {
      EXPECT_EQ(source.lastError(), EIO);
      ++failed;
      continue;
    }
    ASSERT_EQ(sector, raw.substr(at, 512)) << "sector " << at / 512;
    ++matched;
  }
  EXPECT_GT(failed, 0u);
  EXPECT_GT(matched, failed);
}

INSTANTIATE_TEST_SUITE_P(Damage, UnreadableChunks,
                         ::testing::Values("bad-truncated-chunk.dmg", "bad-truncated-bzip2.dmg", "bad-lzfse-label.dmg",
                                           "bad-unknown-type.dmg"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Readers on several threads share the decoded chunks: each gets the raw
// image's bytes wherever the others read.
TEST(DmgImage, ReadsFromSeveralThreadsAtOnce) {
  const std::string raw = readWhole(fixtureImage("hfs/hfs-main.img"));
  FileReadSeek source;
  ASSERT_TRUE(source.open(dmgFixture("hfs-main-mixed.dmg").string())) << source.lastErrorText();
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    readers.emplace_back([&, seed] {
      std::uint64_t state = seed * 0x9E3779B97F4A7C15ull;
      std::string piece;
      for (int i = 0; i < 400; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t at = (state >> 20) % raw.size();
        const std::size_t count = std::min<std::uint64_t>(1 + (state >> 44) % 300000, raw.size() - at);
        piece.assign(count, '\0');
        if (!source.readAt(static_cast<std::int64_t>(at), piece.data(), count) || piece != raw.substr(at, count))
          ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quorvel
