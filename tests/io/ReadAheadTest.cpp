// Reads through the read-ahead answer exactly what the volume view answers
// (bytes, zero fill, whether whole) whatever the pattern, and walking
// forward costs few reads of the source.
#include "io/ReadAhead.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/SyscallCounter.h"
#include "support/TestSupport.h"

namespace quorvel {
namespace {

using test::TempImage;

// One request, with its offset taken from the volume's start rather than the file's.
struct Read {
  std::uint64_t offset;
  std::size_t length;
};

struct PatternCase {
  const char* name;
  std::vector<Read> reads;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

// For example, forward(0, 4096, 4096, 600) asks for 600 nodes up to byte 2457600, which is past
// the volume's end of 2097275.
std::vector<Read> forward(std::uint64_t from, std::size_t length, std::uint64_t step, int count) {
  std::vector<Read> reads;
  for (int i = 0; i < count; ++i) reads.push_back({from + i * step, length});
  return reads;
}

class ReadPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ReadPatterns, AnswerAsTheViewDoes) {
  // A volume that starts inside its source and ends before the source does.
  std::vector<std::uint8_t> bytes(3 << 20);
  // The value shifts with each 4 KiB block, so bytes served from a wrong offset or a wrong window
  // show up as mismatches.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 4096) % 253);
  const TempImage file(bytes);
  FileReadSeek source;
  ASSERT_TRUE(source.open(file.path()));
  // The volume starts 1000 bytes into the 3 MiB file and is (2 << 20) + 123 = 2097275 bytes long.
  const VolumeView view(source, {1000, (2 << 20) + 123});
  ReadAhead ahead(view);
  for (const Read& r : GetParam().reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
    // want and got start with different fillers, so any byte one read writes and the other leaves
    // alone fails the comparison.
    std::vector<std::uint8_t> want(r.length, 0xAA), got(r.length, 0x55);
    const bool wantWhole = view.read(r.offset, want);
    // The whole-or-not result must match as well as the bytes, including for reads past the end.
    EXPECT_EQ(ahead.read(r.offset, got), wantWhole);
    ASSERT_EQ(got, want);
  }
}

// AllPastTheEnd includes an offset just under the 64-bit limit, where offset plus length would
// overflow; LargerThanAWindow asks for more than one read-ahead window holds.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadPatterns,
    ::testing::Values(PatternCase{"NodeAfterNode", forward(0, 4096, 4096, 600)},
                      PatternCase{"SmallHeadersOfEachNode", forward(8192, 14, 8192, 300)},
                      PatternCase{"BackwardsAndAbout", {{900000, 512}, {4096, 4096}, {2000000, 100}, {0, 1}, {4095, 2}}},
                      PatternCase{"OverTheVolumesEnd", forward((2 << 20) - 20000, 4096, 4096, 10)},
                      PatternCase{"AllPastTheEnd", {{(2 << 20) + 123, 10}, {(2 << 20) + 5000, 4096}, {~0ull - 10, 4}}},
                      PatternCase{"LargerThanAWindow", {{0, 10}, {5, ReadAhead::kLargestWindow + 7}, {20, 30}}},
                      PatternCase{"Empty", {{0, 0}, {100, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAhead, WalkingForwardNodeByNodeTakesFewReadsOfTheSource) {
  const TempImage file(std::vector<std::uint8_t>(4 << 20, 0x5A));
  FileReadSeek source;
  ASSERT_TRUE(source.open(file.path()));
  const VolumeView view(source, {0, 0});
  const auto readNodes = [&](bool throughReadAhead) {
    return test::countSyscalls([&] {
      // The ReadAhead is built inside the counted lambda, so its first fill is counted too.
      ReadAhead ahead(view);
      std::vector<std::uint8_t> node(4096);
      for (std::uint64_t at = 0; at < (4 << 20); at += node.size())
        (void)(throughReadAhead ? ahead.read(at, node) : view.read(at, node));
    });
  };
  const test::SyscallCounts direct = readNodes(false);
  const test::SyscallCounts ahead = readNodes(true);
  ASSERT_TRUE(direct.traced && ahead.traced) << direct.problem << ahead.problem;
  // 4 MiB read in 4096-byte nodes is 1024 reads, each needing at least one system call when read
  // directly.
  EXPECT_GE(direct.total(), 1024);
  EXPECT_LT(ahead.total(), 40) << "1,024 nodes of 4 KiB";
}

}  // namespace
}  // namespace quorvel
