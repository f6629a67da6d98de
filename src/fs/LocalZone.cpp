#include "fs/LocalZone.h"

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

// Days from 1970-01-01 to a proleptic Gregorian date; the day of the month
// may run past the month's end and counts on, as mktime's does.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + (day - 1);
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

// The offsets a day before and a day after a wall-clock day: a listing asks
// for the same few days again and again, and each answer costs two passes
// through the zone's rules. Kept per thread, and dropped when tzset() has
// since loaded another zone.
struct DayOffsets {
  const char* standardName = nullptr;
  const char* summerName = nullptr;
  long westOfUtc = 0;
  int hasSummerTime = -1;
  std::int64_t day = 0;
  long before = 0, after = 0;

  bool holds(std::int64_t wallDay) const {
    return day == wallDay && standardName == tzname[0] && summerName == tzname[1] && westOfUtc == timezone &&
           hasSummerTime == daylight;
  }
};

std::optional<DayOffsets> offsetsAround(std::int64_t wallDay) {
  thread_local DayOffsets known;
  if (known.holds(wallDay)) return known;
  const auto before = offsetAt((wallDay - 1) * kSecondsPerDay);
  const auto after = offsetAt((wallDay + 2) * kSecondsPerDay);
  if (!before || !after) return std::nullopt;
  // Read after the calls above, which load the zone the first time.
  known = {tzname[0], tzname[1], timezone, daylight, wallDay, *before, *after};
  return known;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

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
