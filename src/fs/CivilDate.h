#pragma once
// Proleptic Gregorian dates as day counts from 1970-01-01, counted in
// 400-year eras that start on 1 March, so that leap days end each era's
// year. Every step stays far inside 64 bits for any 64-bit count of seconds.
#include <cstdint>

namespace quorvel {

struct CivilDate {
  std::int64_t year = 1970;
  std::int64_t month = 1;  // 1-12
  std::int64_t day = 1;    // 1-31
};

inline CivilDate civilFromDays(std::int64_t days) {
  const std::int64_t sinceEraZero = days + 719468;
  const std::int64_t era = (sinceEraZero >= 0 ? sinceEraZero : sinceEraZero - 146096) / 146097;
  const std::int64_t dayOfEra = sinceEraZero - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  CivilDate out;
  out.day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  out.month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  out.year = yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0);
  return out;
}

// The day of the month may run past the month's end and counts on, as
// mktime's does.
inline std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + (day - 1);
}

}  // namespace quorvel
