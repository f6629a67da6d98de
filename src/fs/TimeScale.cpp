#include "fs/TimeScale.h"

#include <limits>

namespace quorvel {

namespace {
constexpr std::uint32_t kNanosecondsPerSecond = 1'000'000'000;
}

std::optional<std::uint64_t> TimeScale::pack(const FileTime& time) const {
  if (time.nanoseconds >= kNanosecondsPerSecond || time.nanoseconds % tickNanoseconds != 0) return std::nullopt;
  const std::uint64_t perSecond = kNanosecondsPerSecond / tickNanoseconds;
  // Both lie within 2^63 of zero, so the difference fits 128 bits signed and
  // so does the product.
  const __int128 seconds = static_cast<__int128>(time.seconds) - epochSeconds;
  const __int128 count = seconds * perSecond + time.nanoseconds / tickNanoseconds;
  if (count < 0 || count >= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
  return static_cast<std::uint64_t>(count);
}

FileTime TimeScale::unpack(std::uint64_t count) const {
  const std::uint64_t perSecond = kNanosecondsPerSecond / tickNanoseconds;
  // Modulo 2^64: the sum is a time pack took, so it fits, while the
  // seconds from the epoch alone may not.
  const std::uint64_t seconds = static_cast<std::uint64_t>(epochSeconds) + count / perSecond;
  return {static_cast<std::int64_t>(seconds), static_cast<std::uint32_t>(count % perSecond) * tickNanoseconds};
}

}  // namespace quorvel
