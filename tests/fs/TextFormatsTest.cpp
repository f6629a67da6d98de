/*
 * Checks the two text formats shown in listings. wallClockText must give "MM/DD/YYYY  hh:mm
 * AM|PM", with two spaces between the date and the time. sizeText must give byte counts in B, KB,
 * MB or GB, exactly as the printf calls in printedSize render them, across unit edges, rounding
 * halfway points and random sizes.
 */
#include "fs/TextFormats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The cases sit on both sides of midnight and noon, where hour 0 reads as 12 AM, hour 12 stays 12
// PM and hour 13 becomes 01 PM.
TEST(TimeText, TwelveHourClockAroundMidnightAndNoon) {
  const struct {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 0, "07/04/2023  12:00 AM"},  {0, 59, "07/04/2023  12:59 AM"},  {1, 0, "07/04/2023  01:00 AM"},
      {1, 59, "07/04/2023  01:59 AM"}, {11, 0, "07/04/2023  11:00 AM"},  {11, 59, "07/04/2023  11:59 AM"},
      {12, 0, "07/04/2023  12:00 PM"}, {12, 30, "07/04/2023  12:30 PM"}, {12, 59, "07/04/2023  12:59 PM"},
      {13, 0, "07/04/2023  01:00 PM"}, {13, 5, "07/04/2023  01:05 PM"},  {23, 0, "07/04/2023  11:00 PM"},
      {23, 59, "07/04/2023  11:59 PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    EXPECT_EQ(wallClockText(2023, 7, 4, c.hour, c.minute), c.text);
  }
}

// The year is printed whole rather than cut to four digits, so 30828 keeps all five.
TEST(TimeText, DateFieldsArePaddedAndTheYearIsWhole) {
  EXPECT_EQ(wallClockText(1980, 1, 1, 0, 0), "01/01/1980  12:00 AM");
  EXPECT_EQ(wallClockText(2107, 12, 31, 23, 58), "12/31/2107  11:58 PM");
  EXPECT_EQ(wallClockText(1601, 1, 1, 0, 0), "01/01/1601  12:00 AM");
  EXPECT_EQ(wallClockText(30828, 9, 14, 2, 48), "09/14/30828  02:48 AM");
}

TEST(TimeText, AHourPastTheDayCountsOnAsRecorded) {
  // FAT keeps five bits of hour; a damaged entry may hold up to 31.
  EXPECT_EQ(wallClockText(2023, 7, 4, 24, 0), "07/04/2023  12:00 PM");
  // An hour past 12 only has 12 taken off once, so 31 becomes 19 and still reads PM; 24 gives
  // 12:00 PM.
  EXPECT_EQ(wallClockText(2023, 7, 4, 31, 59), "07/04/2023  19:59 PM");
}

// What printf makes of the size, as the texts were first made.
std::string printedSize(std::uint64_t bytes) {
  // Each unit is chosen by dividing first and testing against 1, before any rounding, so 1048575
  // bytes is 1023.999 KB and prints as "1024.00 KB", not "1.00 MB".
  char text[64];
  const double size = static_cast<double>(bytes);
  if (size / 1073741824.0 >= 1)
    std::snprintf(text, sizeof text, "%.2f GB", size / 1073741824.0);
  else if (size / 1048576.0 >= 1)
    std::snprintf(text, sizeof text, "%.2f MB", size / 1048576.0);
  else if (size / 1024.0 >= 1)
    std::snprintf(text, sizeof text, "%.2f KB", size / 1024.0);
  else
    std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(bytes));
  return text;
}

TEST(SizeText, UnitsAndRoundingAreThoseOfPrintf) {
  EXPECT_EQ(sizeText(0), "0 Bytes");
  EXPECT_EQ(sizeText(1023), "1023 Bytes");
  EXPECT_EQ(sizeText(1024), "1.00 KB");
  EXPECT_EQ(sizeText(1535), "1.50 KB");
  // Rounding happens after the unit is picked, so a value just under 1 MB rounds up within KB.
  EXPECT_EQ(sizeText(1048575), "1024.00 KB");
  EXPECT_EQ(sizeText(1073741824), "1.00 GB");
  std::vector<std::uint64_t> sizes;
  // Every unit's edges, the halfway points where rounding goes to even,
  // sizes past what a double holds exactly, and a spread of others.
  for (unsigned shift = 0; shift < 64; ++shift)
    for (const std::int64_t step : {-2, -1, 0, 1, 2}) sizes.push_back((std::uint64_t{1} << shift) + step);
  for (std::uint64_t k = 0; k < 4096; ++k) {
    // Steps of 1024/200 bytes, about 0.005 KB each, land on or next to the x.xx5 values where
    // printf's rounding decides the last digit.
    sizes.push_back(k * 1024 / 200 + 1024);           // around x.xx5 KB
    sizes.push_back((k * 1048576 + 5242) / 200 * 2);  // and MB
    sizes.push_back((std::uint64_t{1} << 30) * (k + 1) / 400 * 3);
  }
  std::mt19937_64 random(7);
  // Shifting by a random amount spreads the sizes over every magnitude rather than leaving them
  // mostly near 2^64.
  for (int k = 0; k < 20000; ++k) sizes.push_back(random() >> (random() % 64));
  sizes.push_back(UINT64_MAX);
  for (const std::uint64_t bytes : sizes) EXPECT_EQ(sizeText(bytes), printedSize(bytes)) << bytes;
}

}  // namespace
}  // namespace quorvel
