// The xorriso-made HFS+ disc (tests/fixtures/build-hfs-images): its Apple
// partition map's HFS partitions are the volumes listed, where The Sleuth
// Kit's mmls puts them, and the volume lists as the HFS+ volume cut from it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/CliListing.h"
#include "support/TestSupport.h"
#include "support/TskOracle.h"

namespace quorvel {
namespace {

using namespace test;

[[maybe_unused]] const bool kInUtc = useUtc();

// The start sectors of mmls's Apple_HFS and Apple_HFSX rows.
std::vector<std::int64_t> mmlsHfsStarts(const std::string& image) {
  std::istringstream lines(toolOutput({"mmls", image}));
  std::vector<std::int64_t> starts;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    std::string slot, table, start, end, length, description;
    if (!(row >> slot >> table >> start >> end >> length >> description)) continue;
    if (description == "Apple_HFS" || description == "Apple_HFSX") starts.push_back(std::stoll(start));
  }
  return starts;
}

TEST(ApplePartitionMap, XorrisoDiscListsItsHfsPartition) {
  const std::string disc = fixtureImage("hfs/hfs-disk.iso").string();
  const std::vector<std::int64_t> want = mmlsHfsStarts(disc);
  ASSERT_FALSE(want.empty());

  const CommandResult listed = cli({"volumes", disc, "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::int64_t> starts;
  for (const JsonObject& volume : parseJsonLines(listed.out)) {
    starts.push_back(jsonInteger(volume, "startSector"));
    EXPECT_EQ(jsonText(volume, "kind"), "HFS+");
  }
  EXPECT_EQ(starts, want);

  const CommandResult inside = cli({"ls", disc, "--volume", "0", "--json"});
  ASSERT_EQ(inside.exitCode, 0) << inside.err;
  const CommandResult cut = cli({"ls", fixtureImage("hfs/hfs-main.img").string(), "--volume-image", "--json"});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(inside.out, cut.out);
}

}  // namespace
}  // namespace quorvel
