#pragma once
// The process's local time zone, read once. The C library's mktime looks at
// the zone file again on every call (a stat per call when TZ is unset), and
// a listing converts three times per entry: these go through localtime_r,
// which reads the zone the first time only.
#include <cstdint>
#include <ctime>
#include <optional>

namespace quorvel {

// The local calendar fields of a point in time; nullopt where the C library
// cannot represent it.
std::optional<std::tm> localFields(std::int64_t seconds);

// The point in time that calendar fields name in UTC, as timegm (fields
// past their range count on), without the C library's search.
std::int64_t pointFromUtcFields(const std::tm& fields);

// The local wall clock of a point in time: localFields' date and time of
// day, from the zone's offset for that UTC day, asked once per day and
// thread (a listing's times fall on few days).
struct WallClock {
  int year = 0;   // e.g. 2024
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0, minute = 0, second = 0;
};
std::optional<WallClock> localWallClock(std::int64_t seconds);

// The point in time that local calendar fields name (as mktime with
// tm_isdst = -1; fields past their range count on). A wall-clock time a
// clock change skipped is read with the offset in force before the change;
// one it repeated, as its first instant.
std::optional<std::int64_t> pointFromLocalFields(const std::tm& fields);

}  // namespace quorvel
