/*
 * Decodes the packed DOS and exFAT date and time stamps into calendar fields, checks them, and
 * turns them into points in time with a part below one second. A DOS stamp, and an exFAT stamp
 * with no offset recorded, is read as local time through the local zone. An exFAT stamp that
 * carries a UTC offset is read as UTC and shifted by that offset. Two helpers also give the row's
 * date and time texts.
 */
#include "fs/fatfamily/FatTimes.h"

#include <cstdio>
#include <ctime>

#include "fs/LocalZone.h"
#include "fs/TextFormats.h"

namespace quorvel::fatfmt {

bool DosDateTime::valid() const {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

// Date bits are year since 1980 (15..9), month (8..5) and day (4..0); time bits are hour (15..11),
// minute (10..5) and seconds halved (4..0). Example: date 0x5A21 gives year 1980 + 45 = 2025,
// month 1, day 1.
DosDateTime decodeDosDateTime(std::uint16_t date, std::uint16_t time) {
  DosDateTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2;
  return t;
}

std::string rowTimeText(const DosDateTime& t) { return wallClockText(t.year, t.month, t.day, t.hour, t.minute); }

std::string rowDateText(const DosDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%d ", t.month, t.day, t.year);
  return text;
}

namespace {
std::tm calendarFields(const DosDateTime& t) {
  std::tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  // Minus one leaves it to the conversion to tell whether daylight saving applies.
  fields.tm_isdst = -1;
  return fields;
}

FileTime withCentiseconds(std::time_t seconds, unsigned centiseconds) {
  // Up to 199 centiseconds carry one more second: 150 gives +1 s and 50 * 10,000,000 in the second
  // field; larger values count as zero.
  if (centiseconds > 199) centiseconds = 0;
  return {static_cast<std::int64_t>(seconds) + centiseconds / 100, (centiseconds % 100) * 10'000'000u};
}
}  // namespace

std::optional<FileTime> localTimeToFileTime(const DosDateTime& t, unsigned centiseconds) {
  if (!t.valid()) return std::nullopt;
  std::tm fields = calendarFields(t);
  const auto seconds = pointFromLocalFields(fields);
  if (!seconds) return std::nullopt;
  return withCentiseconds(static_cast<std::time_t>(*seconds), centiseconds);
}

std::optional<FileTime> exFatTimeToFileTime(std::uint32_t stamp, std::uint8_t centiseconds, std::uint8_t utcOffset) {
  const DosDateTime t = decodeExFatTimestamp(stamp);
  // Bit 7 clear means no offset was recorded, so the stamp is local time.
  if (!(utcOffset & 0x80)) return localTimeToFileTime(t, centiseconds);
  if (!t.valid()) return std::nullopt;
  // Seven-bit two's complement, in quarter hours.
  const int quarters = (utcOffset & 0x40) ? static_cast<int>(utcOffset & 0x7F) - 128 : utcOffset & 0x7F;
  std::tm fields = calendarFields(t);
  const std::int64_t asUtc = pointFromUtcFields(fields);
  // Example: offset byte 0xFC gives 124 - 128 = -4 quarters, one hour behind UTC, so 3600 s are
  // added.
  return withCentiseconds(static_cast<std::time_t>(asUtc - quarters * 15 * 60), centiseconds);
}

}  // namespace quorvel::fatfmt
