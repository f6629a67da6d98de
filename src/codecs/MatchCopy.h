#pragma once
// The copy every LZ decoder here ends a match with.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

// Writes `count` bytes at `to` from `distance` bytes back. A match longer
// than its distance reads bytes it writes itself: a run of the last
// `distance` bytes, copied a period at a time.
inline void copyMatch(std::uint8_t* to, std::size_t distance, std::size_t count) {
  if (distance >= count) {
    std::memcpy(to, to - distance, count);
  } else if (distance == 1) {
    std::memset(to, to[-1], count);
  } else {
    for (std::size_t done = 0; done < count; done += distance)
      std::memcpy(to + done, to + done - distance, count - done < distance ? count - done : distance);
  }
}

}  // namespace quorvel
