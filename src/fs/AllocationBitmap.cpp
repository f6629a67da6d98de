/*
 * Finds the first allocation unit in use within a range, from a bitmap split into pages that a
 * supplied reader loads on demand. page keeps up to kPagesKept recent pages, most recent first.
 * firstInUse walks a range page by page under the mutex, and firstSetIn scans one page. Units the
 * bitmap cannot show, past its bit count, in unreadable pages or beyond a page's bytes, count as
 * in use.
 */
#include "fs/AllocationBitmap.h"

#include <algorithm>
#include <bit>

namespace quorvel {

AllocationBitmap::AllocationBitmap(std::uint64_t bitCount, std::uint64_t bitsPerPage, std::size_t pageBytes,
                                   BitOrder order, PageReader read)
    : bitCount_(bitCount), bitsPerPage_(bitsPerPage), pageBytes_(pageBytes), order_(order), read_(std::move(read)) {}

AllocationBitmap::AllocationBitmap(AllocationBitmap&& other) noexcept { *this = std::move(other); }

AllocationBitmap& AllocationBitmap::operator=(AllocationBitmap&& other) noexcept {
  if (this == &other) return *this;
  // scoped_lock takes both mutexes together, so two moves in opposite directions cannot deadlock
  // on lock order.
  const std::scoped_lock lock(mutex_, other.mutex_);
  bitCount_ = other.bitCount_;
  bitsPerPage_ = other.bitsPerPage_;
  pageBytes_ = other.pageBytes_;
  order_ = other.order_;
  read_ = std::move(other.read_);
  kept_ = std::move(other.kept_);
  other.bitsPerPage_ = 0;
  return *this;
}

// A hit moves the page to the front. A miss drops the least recently used page when full and reads
// into zeroed bytes; a failed read is kept too, marked unreadable, so it is not read again until
// it is evicted.
const AllocationBitmap::Page& AllocationBitmap::page(std::uint64_t index) const {
  const auto found = std::find_if(kept_.begin(), kept_.end(), [index](const Page& p) { return p.index == index; });
  if (found != kept_.end()) {
    kept_.splice(kept_.begin(), kept_, found);
    return kept_.front();
  }
  if (kept_.size() >= kPagesKept) kept_.pop_back();
  Page p;
  p.index = index;
  p.bytes.assign(pageBytes_, 0);
  p.readable = read_(index, p.bytes);
  kept_.push_front(std::move(p));
  return kept_.front();
}

std::optional<std::uint64_t> AllocationBitmap::firstSetIn(const Page& p, std::uint64_t from, std::uint64_t to) const {
  // An unreadable page reports its first asked-for unit as in use.
  if (!p.readable) return from;
  const std::uint64_t held = std::min<std::uint64_t>(to, std::uint64_t{p.bytes.size()} * 8);
  const bool lowFirst = order_ == BitOrder::LowFirst;
  std::uint64_t bit = from;
  while (bit < held) {
    if (bit % 64 == 0 && held - bit >= 64) {
      // Eight bytes at once: the first unit is the word's lowest bit when
      // read little-endian (low bit first), its highest read big-endian.
      std::uint64_t word = 0;
      const std::uint8_t* b = p.bytes.data() + bit / 8;
      for (int k = 0; k < 8; ++k)
        word |= std::uint64_t{b[k]} << (lowFirst ? 8 * k : 8 * (7 - k));
      if (word == 0) {
        bit += 64;
        continue;
      }
      return bit + static_cast<std::uint64_t>(lowFirst ? std::countr_zero(word) : std::countl_zero(word));
    }
    const std::uint8_t byte = p.bytes[static_cast<std::size_t>(bit / 8)];
    // Within a byte, unit 0 is bit 0 in low-first order and bit 7 otherwise.
    const unsigned shift = lowFirst ? bit % 8 : 7 - bit % 8;
    if ((byte >> shift) & 1) return bit;
    ++bit;
  }
  // Bits the page's bytes do not hold.
  if (held < to) return held;
  return std::nullopt;
}

std::optional<std::uint64_t> AllocationBitmap::firstInUse(std::uint64_t first, std::uint64_t count) const {
  if (count == 0) return std::nullopt;
  if (!known() || first >= bitCount_) return first;
  // Clamps the scan to the bitmap; units beyond it are handled after the loop.
  const std::uint64_t end = first + std::min(count, bitCount_ - first);
  const std::lock_guard lock(mutex_);
  for (std::uint64_t at = first; at < end;) {
    const std::uint64_t index = at / bitsPerPage_;
    const std::uint64_t pageStart = index * bitsPerPage_;
    // Each pass scans no further than the current page's end or the range's end, whichever comes
    // first.
    const std::uint64_t to = std::min(end, pageStart + bitsPerPage_);
    if (const std::optional<std::uint64_t> set = firstSetIn(page(index), at - pageStart, to - pageStart))
      return pageStart + *set;
    at = to;
  }
  // Units past the bitmap's end.
  if (count > bitCount_ - first) return end;
  return std::nullopt;
}

}  // namespace quorvel
