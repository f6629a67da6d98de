#pragma once
// A time in eight bytes: a count of ticks from an epoch, at the tick a file
// system records. Tables with an entry per file keep their times this way
// instead of as a FileTime, which takes sixteen with its padding.
#include <cstdint>
#include <optional>

#include "fs/EntryTypes.h"

namespace quorvel {

struct TimeScale {
  // The default: nanoseconds from 1901-12-13 20:45:52 UTC (the first second
  // a signed 32-bit count from 1970 holds) up to the year 2486. It holds
  // every time ext records (1901 to 2446), and those of HFS+ (1904 to 2040)
  // and FAT and exFAT (1980 to 2107, moved by a zone's offset).
  std::uint32_t tickNanoseconds = 1;  // divides a second
  std::int64_t epochSeconds = -(std::int64_t{1} << 31);

  // NTFS: 100 ns from 1601, which holds every value of its 64-bit times.
  static constexpr TimeScale windows() { return {100, -11644473600}; }

  // The count for `time`; none when it is not a whole number of ticks, or
  // lies before the epoch or 2^64 - 1 ticks or more after it.
  std::optional<std::uint64_t> pack(const FileTime& time) const;
  // The time a count that pack gave stands for.
  FileTime unpack(std::uint64_t count) const;
};

}  // namespace quorvel
