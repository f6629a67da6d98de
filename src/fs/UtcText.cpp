/*
 * Formats a FileTime as ISO 8601 UTC text in whole seconds; the string overload only copies what
 * the buffer overload writes. The seconds are split into a day count and a second of the day, the
 * day becomes a calendar date (kept per thread for the next call), and years 0 to 9999 are written
 * into a fixed pattern while any other year goes through snprintf.
 */
#include "fs/UtcText.h"

#include "fs/CivilDate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quorvel {

std::string utcText(const FileTime& time) {
  UtcTextBuffer buffer;
  return std::string(utcText(time, buffer));
}

std::string_view utcText(const FileTime& time, UtcTextBuffer& buffer) {
  constexpr std::int64_t kSecondsPerDay = 86400;
  std::int64_t days = time.seconds / kSecondsPerDay;
  std::int64_t secondOfDay = time.seconds % kSecondsPerDay;
  // The division truncates toward zero, so negative times are moved back a day: -1 gives day -1
  // and second 86399, 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  // A listing's times fall on few days: the last day's date is kept.
  thread_local std::int64_t lastDays = 0;
  thread_local CivilDate last;
  if (lastDays != days) {
    last = civilFromDays(days);
    lastDays = days;
  }
  const std::int64_t year = last.year, month = last.month, day = last.day;

  const std::int64_t hour = secondOfDay / 3600, minute = secondOfDay / 60 % 60, second = secondOfDay % 60;
  if (year >= 0 && year <= 9999) {
    // Digits written directly: listings print three of these per entry.
    const auto two = [](char* at, std::int64_t value) {
      at[0] = static_cast<char>('0' + value / 10);
      at[1] = static_cast<char>('0' + value % 10);
    };
    constexpr std::string_view kPattern = "0000-00-00T00:00:00Z";
    char* text = buffer.data();
    kPattern.copy(text, kPattern.size());
    // A four-digit year goes in as two pairs: 2024 becomes "20" then "24".
    two(text, year / 100);
    two(text + 2, year % 100);
    two(text + 5, month);
    two(text + 8, day);
    two(text + 11, hour);
    two(text + 14, minute);
    two(text + 17, second);
    return {text, kPattern.size()};
  }
  // %+05lld gives a sign and at least four digits: -1 becomes "-0001" and 10000 becomes "+10000".
  const int length = std::snprintf(buffer.data(), buffer.size(), "%+05lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(hour),
                static_cast<long long>(minute), static_cast<long long>(second));
  // snprintf reports the length it would have written, or a negative number on error, so the view
  // is clamped to the bytes actually in the buffer.
  return {buffer.data(), static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(buffer.size()) - 1))};
}

}  // namespace quorvel
