#include "fs/LocalZone.h"

#include <cerrno>

namespace quorvel {

std::optional<std::tm> localFields(std::int64_t seconds) {
  const auto point = static_cast<std::time_t>(seconds);
  if (static_cast<std::int64_t>(point) != seconds) return std::nullopt;
  std::tm local{};
  if (!localtime_r(&point, &local)) return std::nullopt;
  return local;
}

namespace {
std::optional<long> offsetAt(std::int64_t seconds) {
  const auto local = localFields(seconds);
  if (!local) return std::nullopt;
  return local->tm_gmtoff;
}
}  // namespace

std::optional<std::int64_t> pointFromLocalFields(const std::tm& fields) {
  std::tm asUtc = fields;
  asUtc.tm_isdst = 0;
  // timegm normalises out-of-range fields the way mktime does and never
  // touches the zone.
  errno = 0;
  const std::time_t wall = timegm(&asUtc);
  if (wall == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  const auto wallSeconds = static_cast<std::int64_t>(wall);
  // The offsets on either side of any clock change near this wall time: a
  // day before and after covers every zone's changes.
  const auto before = offsetAt(wallSeconds - 86400);
  const auto after = offsetAt(wallSeconds + 86400);
  if (!before || !after) return std::nullopt;
  // A point that reads back as the same wall time under the offset in force
  // there is an answer; of two (a repeated hour) the earlier one wins.
  std::optional<std::int64_t> best;
  for (const long offset : {*before, *after}) {
    const std::int64_t candidate = wallSeconds - offset;
    const auto actual = offsetAt(candidate);
    if (actual && *actual == offset && (!best || candidate < *best)) best = candidate;
  }
  if (best) return best;
  // Skipped by a clock change: the offset before it.
  return wallSeconds - *before;
}

}  // namespace quorvel
