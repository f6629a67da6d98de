// A listing's system calls do not grow with the number of entries beyond
// reading the volume and writing the rows: the local time zone is read once
// per process, not once per time text. Counted by tracing, not timed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "fs/FileSystemParser.h"
#include "fs/TextFormats.h"
#include "fs/fatfamily/FatTimes.h"
#include "support/SyscallCounter.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

using namespace test;

TEST(SyscallBounds, TimeTextsAndLocalFatTimesReadTheZoneOnce) {
  constexpr int kTimes = 5000;
  const SyscallCounts counts = countSyscalls([] {
    ::unsetenv("TZ");  // the system's zone, as on a desktop
    ::tzset();
    for (int i = 0; i < kTimes; ++i) {
      (void)timeText(FileTime{1600000000 + i * 3607LL, 0});
      (void)fatfmt::localTimeToFileTime(fatfmt::decodeDosDateTime(0x5A21 + i % 300, 0x6000 + i));
    }
  });
  ASSERT_TRUE(counts.traced) << counts.problem;
  EXPECT_LT(counts.onFileNames(), 10) << "file-name calls for " << kTimes << " time texts and conversions";
  EXPECT_LT(counts.total(), 100);
}

// A volume with `files` one-byte files, from the real formatting tools.
struct VolumeMaker {
  const char* kind;
  const char* tool;  // skipped when missing
  std::string (*make)(const std::filesystem::path& tree, const std::filesystem::path& image);
};

void PrintTo(const VolumeMaker& maker, std::ostream* out) { *out << maker.kind; }

std::string makeFat32(const std::filesystem::path& tree, const std::filesystem::path& image) {
  return "mkfs.fat -C -F 32 -n BOUNDS '" + image.string() + "' 65536 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" +
         image.string() + "' '" + tree.string() + "'/* ::/";
}

std::string makeExt4(const std::filesystem::path& tree, const std::filesystem::path& image) {
  return "mke2fs -q -F -t ext4 -d '" + tree.string() + "' '" + image.string() + "' 64M";
}

class ListingSyscalls : public ::testing::TestWithParam<VolumeMaker> {
 protected:
  // Lists a fresh volume of `files` files and counts the listing's calls.
  SyscallCounts listVolumeOf(int files) {
    TempFolder folder;
    const auto tree = folder.path() / "tree";
    // Folders of 100: mcopy slows down with every name a folder holds.
    for (int i = 0; i < files; ++i) {
      const auto sub = tree / ("folder-" + std::to_string(i / 100));
      std::filesystem::create_directories(sub);
      std::ofstream(sub / ("file-" + std::to_string(i) + ".txt")) << 'x';
    }
    const auto image = folder.path() / "volume.img";
    const CommandResult made = runCommand({"sh", "-c", GetParam().make(tree, image)});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const SyscallCounts counts = countSyscalls({cliPath(), "ls", image.string(), "--volume-image", "--json"});
    EXPECT_TRUE(counts.traced) << counts.problem;
    EXPECT_EQ(counts.exitCode, 0);
    return counts;
  }
};

TEST_P(ListingSyscalls, DoNotGrowWithTheEntriesListed) {
  if (runCommand({"sh", "-c", std::string("command -v ") + GetParam().tool}).exitCode != 0)
    GTEST_SKIP() << GetParam().tool << " is missing";
  const SyscallCounts few = listVolumeOf(20);
  const SyscallCounts many = listVolumeOf(3000);
  if (HasFailure()) return;
  // Three times per entry made a call each before; now the zone is read once.
  EXPECT_LE(many.onFileNames(), few.onFileNames() + 2)
      << "file-name calls: " << few.onFileNames() << " for 20 files, " << many.onFileNames() << " for 3000";
  // Memory for the catalogue may take a few more calls; not one per entry.
  EXPECT_LT(many.besidesDataTransfer() - few.besidesDataTransfer(), 100)
      << "calls besides reading and writing: " << few.besidesDataTransfer() << " for 20 files, "
      << many.besidesDataTransfer() << " for 3000";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListingSyscalls,
                         ::testing::Values(VolumeMaker{"Fat32", "mcopy", makeFat32},
                                           VolumeMaker{"Ext4", "mke2fs", makeExt4}),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
}  // namespace quorvel
