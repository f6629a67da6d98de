#pragma once
// A volume's allocation bitmap (one bit per cluster or block, set where it
// is in use), read a page at a time as questions need it. Every kind keeps
// one: ext one block per group, exFAT and NTFS a file of their own, HFS+ its
// allocation file. A question over a long run looks at 64 bits at a time.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quorvel {

class AllocationBitmap {
 public:
  // Which bit of a byte stands for the byte's first unit.
  enum class BitOrder { LowFirst, HighFirst };
  // Fills `out` with page `page`'s bytes; false when it cannot be read.
  using PageReader = std::function<bool(std::uint64_t page, std::span<std::uint8_t> out)>;

  AllocationBitmap() = default;
  // `bitCount` units, `bitsPerPage` of them on each page of `pageBytes`
  // bytes (bits a page's bytes do not hold count as set).
  AllocationBitmap(std::uint64_t bitCount, std::uint64_t bitsPerPage, std::size_t pageBytes, BitOrder order,
                   PageReader read);
  AllocationBitmap(AllocationBitmap&& other) noexcept;
  AllocationBitmap& operator=(AllocationBitmap&& other) noexcept;

  // Whether there is a bitmap to ask.
  bool known() const { return bitsPerPage_ > 0 && static_cast<bool>(read_); }
  std::uint64_t bitCount() const { return bitCount_; }

  // The first unit in use in [first, first + count), or nothing when all
  // are free. Units past the bitmap's end and on pages that cannot be read
  // count as in use: nothing says they are free.
  std::optional<std::uint64_t> firstInUse(std::uint64_t first, std::uint64_t count) const;

 private:
  struct Page {
    std::uint64_t index = 0;
    bool readable = false;
    std::vector<std::uint8_t> bytes;
  };
  // The page, read or taken from the few kept.
  const Page& page(std::uint64_t index) const;
  // The first set bit of page `p` in [from, to) (bits within the page).
  std::optional<std::uint64_t> firstSetIn(const Page& p, std::uint64_t from, std::uint64_t to) const;

  static constexpr std::size_t kPagesKept = 16;

  std::uint64_t bitCount_ = 0;
  std::uint64_t bitsPerPage_ = 0;
  std::size_t pageBytes_ = 0;
  BitOrder order_ = BitOrder::LowFirst;
  PageReader read_;
  mutable std::mutex mutex_;
  mutable std::list<Page> kept_;  // most recently asked first
};

}  // namespace quorvel
