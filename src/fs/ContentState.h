#pragma once
// What is left of a deleted file's content, as the volume shows it now.
// Every parser answers it with the same rule its save follows: a deleted
// file's save stops before the first cluster (or block) another file holds
// now, so the state says how much of the file that save gives.
#include <cstdint>

namespace quorvel {

enum class ContentState : std::uint8_t {
  Intact,             // nothing the save reads has been taken since the deletion
  PartlyOverwritten,  // another file holds some of it now; the save gives the part before
  Lost,               // its first cluster is another file's now, or nothing records where it lay
};

// The state of a content of `size` bytes whose first `kept` bytes are still
// the file's own.
constexpr ContentState contentStateOfKept(std::uint64_t kept, std::uint64_t size) {
  if (kept >= size) return ContentState::Intact;
  return kept == 0 ? ContentState::Lost : ContentState::PartlyOverwritten;
}

}  // namespace quorvel
