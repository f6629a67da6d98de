#include "io/ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

bool ReadAhead::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return view_.read(offset, out);
  const auto inWindow = [&] {
    return offset >= windowStart_ && offset - windowStart_ <= windowBytes_ &&
           out.size() <= windowBytes_ - (offset - windowStart_);
  };
  if (!inWindow()) {
    if (out.size() >= kLargestWindow || !fill(offset, out.size())) return view_.read(offset, out);
    // A read that ends past what the volume holds is the view's to answer.
    if (!inWindow()) return view_.read(offset, out);
  }
  std::memcpy(out.data(), window_.data() + (offset - windowStart_), out.size());
  return true;
}

bool ReadAhead::fill(std::uint64_t offset, std::size_t wanted) {
  // Reads that carry on where the window ended grow it; any other read
  // starts again at its own size.
  const bool followsOn = windowBytes_ > 0 && offset >= windowStart_ && offset - windowStart_ <= windowBytes_ + 65536;
  nextWindow_ = followsOn ? std::min(kLargestWindow, std::max({nextWindow_ * 2, kFirstGrowth, wanted})) : wanted;
  const std::size_t size = std::max(nextWindow_, wanted);
  if (window_.size() < size) window_.resize(size);
  const std::int64_t got = view_.readUpTo(offset, std::span<std::uint8_t>(window_.data(), size));
  if (got <= 0) {
    // A read error somewhere in a large window: the exact range is read
    // alone, so that only its own bytes decide.
    windowBytes_ = 0;
    return false;
  }
  windowStart_ = offset;
  windowBytes_ = static_cast<std::size_t>(got);
  return true;
}

}  // namespace quorvel
