#pragma once
// A scan's small reads served from larger ones where they walk forward: a
// B-tree read node by node, or folder blocks one after the other, then costs
// one system call per window instead of one per node. The window starts at
// the size asked and doubles while reads keep following each other, so reads
// that jump about cost what they cost without it. One thread's object, over
// a read-only source: what it keeps never goes stale.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/VolumeView.h"

namespace quorvel {

class ReadAhead {
 public:
  static constexpr std::size_t kLargestWindow = 256 * 1024;
  static constexpr std::size_t kFirstGrowth = 64 * 1024;

  explicit ReadAhead(const VolumeView& view) : view_(view) {}

  // As VolumeView::read: what could not be read is zero-filled; true only
  // when every byte was read.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out);
  const VolumeView& view() const { return view_; }

 private:
  bool fill(std::uint64_t offset, std::size_t wanted);

  VolumeView view_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowBytes_ = 0;  // read into the window, from windowStart_
  std::size_t nextWindow_ = 0;   // the size of the next fill while reads run on
};

}  // namespace quorvel
