#include "fs/TextFormats.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fs/LocalZone.h"

namespace quorvel {

namespace {

// bytes / 2^shift with two decimals, as printf's "%.2f" rounds the exact
// quotient (half to even), for sizes a double holds exactly.
std::string twoDecimals(std::uint64_t bytes, unsigned shift, const char* unit) {
  const unsigned __int128 hundredths = static_cast<unsigned __int128>(bytes) * 100;
  const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << shift) - 1;
  auto whole = static_cast<std::uint64_t>(hundredths >> shift);
  const unsigned __int128 rest = hundredths & mask;
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  char text[48];
  char* end = std::to_chars(text, text + 24, whole / 100).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + whole % 100 / 10);
  *end++ = static_cast<char>('0' + whole % 10);
  *end++ = ' ';
  while (*unit) *end++ = *unit++;
  return std::string(text, end);
}

}  // namespace

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  if (bytes < kExactInDouble) {
    if (bytes >= (std::uint64_t{1} << 30)) return twoDecimals(bytes, 30, "GB");
    if (bytes >= (std::uint64_t{1} << 20)) return twoDecimals(bytes, 20, "MB");
    if (bytes >= (std::uint64_t{1} << 10)) return twoDecimals(bytes, 10, "KB");
    char text[32];
    char* end = std::to_chars(text, text + 20, bytes).ptr;
    std::memcpy(end, " Bytes", 6);
    return std::string(text, end + 6);
  }
  // Past what a double holds exactly: petabytes, so gigabytes.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  return text;
}

std::string wallClockText(int year, int month, int day, int hour, int minute) {
  // Noon is 12:00 PM and midnight 12:00 AM, as every reader takes them. A
  // damaged hour past 23 still counts on from 1 PM, as recorded.
  const bool afternoon = hour >= 12;
  const int clockHour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  const auto inTwoDigits = [](int value) { return value >= 0 && value <= 99; };
  if (year >= 1000 && year <= 9999 && inTwoDigits(month) && inTwoDigits(day) && inTwoDigits(clockHour) &&
      inTwoDigits(minute)) {
    // Digits written directly: every list row shows three of these.
    const auto two = [](char* at, int value) {
      at[0] = static_cast<char>('0' + value / 10);
      at[1] = static_cast<char>('0' + value % 10);
    };
    char text[] = "00/00/0000  00:00 AM";
    two(text, month);
    two(text + 3, day);
    two(text + 6, year / 100);
    two(text + 8, year % 100);
    two(text + 12, clockHour);
    two(text + 15, minute);
    if (afternoon) text[18] = 'P';
    return std::string(text, sizeof text - 1);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d %s", month, day, year, clockHour, minute,
                afternoon ? "PM" : "AM");
  return text;
}

std::string timeText(const FileTime& time) {
  const auto local = localWallClock(time.seconds);
  if (!local) return {};
  return wallClockText(local->year, local->month, local->day, local->hour, local->minute);
}

std::optional<FileTime> fromWindowsFileTime(std::uint64_t fileTime) {
  if (fileTime == 0) return std::nullopt;
  constexpr std::int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
  const auto ticks = static_cast<std::int64_t>(fileTime / 10000000);
  return FileTime{ticks - kEpochDifference, static_cast<std::uint32_t>(fileTime % 10000000) * 100};
}

std::string asciiLowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace quorvel
