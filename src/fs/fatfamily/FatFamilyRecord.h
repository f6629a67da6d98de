#pragma once
// What every FAT-family record holds beside the catalogue, whatever the
// volume kind: its data's placement.
#include <cstdint>

namespace quorvel::fatfmt {

inline constexpr const char* kDummyEntryName = "DUMMY ENTRY";

// Where a FAT-family entry's data lies, beside its catalogue entry.
struct FatFamilyRecord {
  std::uint32_t firstCluster = 0;
  // Bytes the volume reserved, up to 4 GiB - 1 (exFAT folders have no size
  // of their own, and no folder is read that far).
  std::uint32_t allocated = 0;
  bool noFatChain = false;  // exFAT: one contiguous run, the FAT not used
};

}  // namespace quorvel::fatfmt
