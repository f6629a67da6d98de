#pragma once
// Entry ids in the order of an unsigned key, ties in the order given: a
// radix sort, linear in the ids, where a comparison sort of a large
// catalogue's ids costs several times more. Byte passes in which every key
// has the same digit are skipped, so small keys cost few passes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fs/EntryTypes.h"

namespace quorvel {

// `key` is asked again on every pass instead of being kept: a key beside
// each id would cost more memory than the ids themselves.
template <typename Key>
void radixOrder(std::vector<EntryId>& ids, Key key) {
  if (ids.size() < 2) return;
  const std::uint64_t firstKey = key(ids[0]);
  std::uint64_t varying = 0;
  for (const EntryId id : ids) varying |= key(id) ^ firstKey;
  std::vector<EntryId> other(ids.size());
  for (unsigned shift = 0; shift < 64 && (varying >> shift) != 0; shift += 8) {
    if (((varying >> shift) & 0xFF) == 0) continue;
    std::array<std::size_t, 256> start{};
    for (const EntryId id : ids) ++start[(key(id) >> shift) & 0xFF];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const EntryId id : ids) other[start[(key(id) >> shift) & 0xFF]++] = id;
    ids.swap(other);
  }
}

}  // namespace quorvel
