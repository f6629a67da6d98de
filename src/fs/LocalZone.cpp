#include "fs/LocalZone.h"

#include "fs/CivilDate.h"

#include <cstddef>

namespace quorvel {

std::optional<std::tm> localFields(std::int64_t seconds) {
  const auto point = static_cast<std::time_t>(seconds);
  if (static_cast<std::int64_t>(point) != seconds) return std::nullopt;
  std::tm local{};
  if (!localtime_r(&point, &local)) return std::nullopt;
  return local;
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::optional<long> offsetAt(std::int64_t seconds) {
  const auto local = localFields(seconds);
  if (!local) return std::nullopt;
  return local->tm_gmtoff;
}

// The wall-clock fields as a count of seconds, as if they were UTC.
std::int64_t wallSeconds(const std::tm& fields) {
  std::int64_t year = std::int64_t{fields.tm_year} + 1900;
  std::int64_t month = fields.tm_mon;  // 0-based, any value
  year += month >= 0 ? month / 12 : -((11 - month) / 12);
  month -= (month >= 0 ? month / 12 : -((11 - month) / 12)) * 12;
  return daysFromCivil(year, month + 1, fields.tm_mday) * kSecondsPerDay + std::int64_t{fields.tm_hour} * 3600 +
         std::int64_t{fields.tm_min} * 60 + fields.tm_sec;
}

// Which zone the C library has loaded: what it keeps of a zone is dropped
// when tzset() has since loaded another. Read after a conversion, which
// loads the zone the first time.
struct ZoneSeen {
  const char* standardName = nullptr;
  const char* summerName = nullptr;
  long westOfUtc = 0;
  int hasSummerTime = -1;  // none seen yet

  static ZoneSeen now() { return {tzname[0], tzname[1], timezone, daylight}; }
  bool isNow() const {
    return hasSummerTime != -1 && standardName == tzname[0] && summerName == tzname[1] && westOfUtc == timezone &&
           hasSummerTime == daylight;
  }
};

// The offsets a day before and a day after a wall-clock day: a listing asks
// for the same few days again and again, and each answer costs two passes
// through the zone's rules. Kept per thread.
struct DayOffsets {
  ZoneSeen zone;
  std::int64_t day = 0;
  long before = 0, after = 0;

  bool holds(std::int64_t wallDay) const { return day == wallDay && zone.isNow(); }
};

std::optional<DayOffsets> offsetsAround(std::int64_t wallDay) {
  thread_local DayOffsets known;
  if (known.holds(wallDay)) return known;
  const auto before = offsetAt((wallDay - 1) * kSecondsPerDay);
  const auto after = offsetAt((wallDay + 2) * kSecondsPerDay);
  if (!before || !after) return std::nullopt;
  // Read after the calls above, which load the zone the first time.
  known = {ZoneSeen::now(), wallDay, *before, *after};
  return known;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

WallClock wallClockAt(std::int64_t localSeconds) {
  WallClock out;
  const std::int64_t days = floorDiv(localSeconds, kSecondsPerDay);
  // Times fall on few days: the last day's date is kept.
  thread_local std::int64_t lastDays = 0;
  thread_local CivilDate lastDate;
  if (days != lastDays) {
    lastDate = civilFromDays(days);
    lastDays = days;
  }
  out.year = static_cast<int>(lastDate.year);
  out.month = static_cast<int>(lastDate.month);
  out.day = static_cast<int>(lastDate.day);
  const std::int64_t ofDay = localSeconds - days * kSecondsPerDay;
  out.hour = static_cast<int>(ofDay / 3600);
  out.minute = static_cast<int>(ofDay / 60 % 60);
  out.second = static_cast<int>(ofDay % 60);
  return out;
}

WallClock wallClockOf(const std::tm& fields) {
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

bool operator==(const WallClock& a, const WallClock& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

// One UTC day's offset, where the zone keeps one offset from the day's start
// to the next day's start and the C library's fields are the offset's
// arithmetic (not so in a zone that counts leap seconds).
struct DayOffset {
  ZoneSeen zone;
  std::int64_t day = 0;
  bool steady = false;
  long offset = 0;

  bool holds(std::int64_t utcDay) const { return day == utcDay && zone.isNow(); }
};

const DayOffset& offsetOfDay(std::int64_t utcDay) {
  constexpr std::size_t kSlots = 64;
  thread_local DayOffset known[kSlots];
  DayOffset& slot = known[static_cast<std::uint64_t>(utcDay) % kSlots];
  if (slot.holds(utcDay)) return slot;
  const std::int64_t start = utcDay * kSecondsPerDay;
  const auto first = localFields(start);
  const auto next = localFields(start + kSecondsPerDay);
  slot = {ZoneSeen::now(), utcDay, false, 0};
  if (first && next && first->tm_gmtoff == next->tm_gmtoff &&
      wallClockAt(start + first->tm_gmtoff) == wallClockOf(*first) &&
      wallClockAt(start + kSecondsPerDay + next->tm_gmtoff) == wallClockOf(*next)) {
    slot.steady = true;
    slot.offset = first->tm_gmtoff;
  }
  return slot;
}

}  // namespace

std::int64_t pointFromUtcFields(const std::tm& fields) { return wallSeconds(fields); }

std::optional<WallClock> localWallClock(std::int64_t seconds) {
  // Far enough from the ends of the range that the day's bounds and the
  // offset stay inside it.
  constexpr std::int64_t kReach = std::int64_t{1} << 52;
  if (seconds > -kReach && seconds < kReach) {
    const DayOffset& day = offsetOfDay(floorDiv(seconds, kSecondsPerDay));
    if (day.steady) return wallClockAt(seconds + day.offset);
  }
  const auto fields = localFields(seconds);
  if (!fields) return std::nullopt;
  return wallClockOf(*fields);
}

std::optional<std::int64_t> pointFromLocalFields(const std::tm& fields) {
  const std::int64_t wall = wallSeconds(fields);
  const auto around = offsetsAround(floorDiv(wall, kSecondsPerDay));
  if (!around) return std::nullopt;
  // No clock change near this day: one offset, one answer.
  if (around->before == around->after) return wall - around->before;
  // A point that reads back as the same wall time under the offset in force
  // there is an answer; of two (a repeated hour) the earlier one wins.
  std::optional<std::int64_t> best;
  for (const long offset : {around->before, around->after}) {
    const std::int64_t candidate = wall - offset;
    const auto actual = offsetAt(candidate);
    if (actual && *actual == offset && (!best || candidate < *best)) best = candidate;
  }
  if (best) return best;
  // Skipped by a clock change: the offset before it.
  return wall - around->before;
}

}  // namespace quorvel
