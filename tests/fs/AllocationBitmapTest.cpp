// The allocation bitmap's one question: the first unit in use in a run,
// over pages, both bit orders, pages that cannot be read and runs that go
// past the bitmap's end.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "fs/AllocationBitmap.h"

namespace quorvel {
namespace {

using Order = AllocationBitmap::BitOrder;

// A bitmap of `bits` units on pages of `pageBytes`, with the units in `set`
// in use and the pages in `unreadable` failing to read.
AllocationBitmap bitmapOf(std::uint64_t bits, std::size_t pageBytes, Order order, const std::set<std::uint64_t>& set,
                          const std::set<std::uint64_t>& unreadable = {}) {
  const std::uint64_t perPage = pageBytes * 8;
  return AllocationBitmap(bits, perPage, pageBytes, order, [=](std::uint64_t page, std::span<std::uint8_t> out) {
    if (unreadable.count(page)) return false;
    for (const std::uint64_t unit : set) {
      if (unit / perPage != page) continue;
      const std::uint64_t bit = unit % perPage;
      out[bit / 8] |= static_cast<std::uint8_t>(order == Order::LowFirst ? 1u << (bit % 8) : 0x80u >> (bit % 8));
    }
    return true;
  });
}

TEST(AllocationBitmap, FindsTheFirstUnitInUseInARun) {
  const struct {
    const char* what;
    Order order;
    std::set<std::uint64_t> set;
    std::set<std::uint64_t> unreadable;
    std::uint64_t first;
    std::uint64_t count;
    std::optional<std::uint64_t> found;
  } cases[] = {
      {"none in use", Order::LowFirst, {}, {}, 0, 4096, std::nullopt},
      {"low bit first", Order::LowFirst, {28}, {}, 0, 4096, 28},
      {"high bit first", Order::HighFirst, {28}, {}, 0, 4096, 28},
      {"one before the run", Order::LowFirst, {99}, {}, 100, 50, std::nullopt},
      {"the run's first unit", Order::HighFirst, {100}, {}, 100, 50, 100},
      {"just past the run", Order::LowFirst, {150}, {}, 100, 50, std::nullopt},
      {"the earlier of two", Order::HighFirst, {700, 130}, {}, 3, 1000, 130},
      {"a whole empty word, then one", Order::LowFirst, {64 + 63}, {}, 0, 200, 127},
      {"on a later page", Order::LowFirst, {5000}, {}, 100, 10000, 5000},
      {"on a later page, high first", Order::HighFirst, {4096 * 2 + 1}, {}, 0, 20000, 4096 * 2 + 1},
      {"an unreadable page counts as in use", Order::LowFirst, {}, {1}, 4000, 1000, 4096},
      {"an unreadable page past the run is not asked", Order::LowFirst, {}, {2}, 0, 8192, std::nullopt},
      {"past the bitmap's end", Order::LowFirst, {}, {}, 16000, 1000, 16384},
      {"wholly past the end", Order::LowFirst, {}, {}, 20000, 10, 20000},
      {"a run as long as a disk", Order::LowFirst, {}, {}, 10, ~0ull - 10, 16384},
      {"an empty run", Order::LowFirst, {0}, {}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AllocationBitmap bitmap = bitmapOf(16384, 512, c.order, c.set, c.unreadable);
    ASSERT_TRUE(bitmap.known());
    EXPECT_EQ(bitmap.firstInUse(c.first, c.count), c.found);
  }
}

// ext's groups: fewer units on a page than its bytes hold, so a page's
// last bytes are no units of it.
TEST(AllocationBitmap, PagesMayHoldFewerUnitsThanTheirBytes) {
  std::map<std::uint64_t, int> reads;
  const AllocationBitmap bitmap(3000, 1000, 512, Order::LowFirst, [&](std::uint64_t page, std::span<std::uint8_t> out) {
    ++reads[page];
    if (page == 1) out[0] = 0x01;  // unit 1000
    return true;
  });
  EXPECT_EQ(bitmap.firstInUse(0, 1000), std::nullopt);
  EXPECT_EQ(bitmap.firstInUse(500, 1000), 1000u);
  EXPECT_EQ(bitmap.firstInUse(1001, 1999), std::nullopt);
  // Pages are kept: asking again reads nothing more.
  EXPECT_EQ(bitmap.firstInUse(0, 3000), 1000u);
  EXPECT_EQ(reads[0], 1);
  EXPECT_EQ(reads[1], 1);
}

TEST(AllocationBitmap, WithoutABitmapEveryUnitCountsAsInUse) {
  const AllocationBitmap none;
  EXPECT_FALSE(none.known());
  EXPECT_EQ(none.firstInUse(7, 10), 7u);
}

}  // namespace
}  // namespace quorvel
