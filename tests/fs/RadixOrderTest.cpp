#include "fs/RadixOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// Keys of several widths, with many ties: the order must be the one a
// stable comparison sort gives, whatever bytes the keys share.
TEST(RadixOrder, MatchesAStableSortForKeysOfEveryWidth) {
  struct Case {
    const char* what;
    std::size_t count;
    std::uint64_t mask;  // which key bits vary
    std::uint64_t base;  // bits every key has
  };
  const Case cases[] = {
      {"empty", 0, 0xFF, 0},
      {"one", 1, 0xFF, 0},
      {"all equal", 1000, 0, 0xABCD},
      {"one byte, many ties", 5000, 0x0F, 0},
      {"CNID and a flag bit, 33 bits", 20000, 0x1FFFFFFFFull, 0},
      {"middle bytes only", 5000, 0x00FF00FF0000ull, 0x1100000000000011ull},
      {"full 64 bits", 5000, ~std::uint64_t{0}, 0},
  };
  std::mt19937_64 random(7);
  for (const Case& c : cases) {
    std::vector<std::uint64_t> keys(c.count);
    for (std::uint64_t& k : keys) k = (random() & c.mask) | c.base;
    std::vector<EntryId> ids(c.count);
    std::iota(ids.begin(), ids.end(), EntryId{0});
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<EntryId> expected = ids;
    std::stable_sort(expected.begin(), expected.end(), [&](EntryId a, EntryId b) { return keys[a] < keys[b]; });
    radixOrder(ids, [&](EntryId id) { return keys[id]; });
    EXPECT_EQ(ids, expected) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
