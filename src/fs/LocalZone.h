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

// The point in time that local calendar fields name (as mktime with
// tm_isdst = -1; fields past their range count on). A wall-clock time a
// clock change skipped is read with the offset in force before the change;
// one it repeated, as its first instant.
std::optional<std::int64_t> pointFromLocalFields(const std::tm& fields);

}  // namespace quorvel
