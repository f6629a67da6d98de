// Local times through the zone read once: the same points mktime gives,
// every zone kind (whole, half-hour, summer time north and south), and a
// sane answer for the hours a clock change skips or repeats.
#include "fs/LocalZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace quorvel {
namespace {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

const char* const kZones[] = {
    "UTC0",
    "QRV-2",
    "EST5EDT,M3.2.0,M11.1.0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "AEST-10AEDT,M10.1.0,M4.1.0/3",      // summer time across the new year
    "LHST-10:30LHDT-11,M10.1.0,M4.1.0",  // a half-hour change
    "IST-5:30",
};

bool sameWallClock(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

TEST(LocalZone, EveryWallClockTimeOfAYearComesBackAsItsPoint) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ZoneGuard guard(zone);
    const std::int64_t start = 1704067200;  // 2024-01-01 UTC
    for (std::int64_t t = start; t < start + 366 * 86400; t += 17 * 60) {
      const auto fields = localFields(t);
      ASSERT_TRUE(fields);
      const auto point = pointFromLocalFields(*fields);
      ASSERT_TRUE(point) << t;
      const auto back = localFields(*point);
      ASSERT_TRUE(back);
      EXPECT_TRUE(sameWallClock(*back, *fields)) << t;
      // A repeated hour gives its first instant; anything else is exact.
      EXPECT_LE(*point, t);
      EXPECT_LE(t - *point, 3600) << t;
      // Away from a clock change the C library agrees.
      if (localFields(t - 3600)->tm_gmtoff == fields->tm_gmtoff && localFields(t + 3600)->tm_gmtoff == fields->tm_gmtoff) {
        std::tm asked = *fields;
        asked.tm_isdst = -1;
        EXPECT_EQ(std::mktime(&asked), t);
      }
    }
  }
}

TEST(LocalZone, ASkippedHourReadsWithTheOffsetBeforeTheChange) {
  ZoneGuard guard("EST5EDT,M3.2.0,M11.1.0");
  std::tm skipped{};
  skipped.tm_year = 124;  // 2024-03-10 02:30, which New York clocks never showed
  skipped.tm_mon = 2;
  skipped.tm_mday = 10;
  skipped.tm_hour = 2;
  skipped.tm_min = 30;
  skipped.tm_isdst = -1;
  const auto point = pointFromLocalFields(skipped);
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, 1710055800);  // 07:30 UTC: 02:30 at five hours west
}

TEST(LocalZone, ARepeatedHourGivesItsFirstInstant) {
  ZoneGuard guard("EST5EDT,M3.2.0,M11.1.0");
  std::tm repeated{};
  repeated.tm_year = 124;  // 2024-11-03 01:30, shown twice
  repeated.tm_mon = 10;
  repeated.tm_mday = 3;
  repeated.tm_hour = 1;
  repeated.tm_min = 30;
  repeated.tm_isdst = -1;
  const auto point = pointFromLocalFields(repeated);
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, 1730611800);  // 05:30 UTC, still in summer time
}

TEST(LocalZone, FieldsPastTheirRangeCountOnAsMktimeDoes) {
  ZoneGuard guard("UTC0");
  std::tm fields{};
  fields.tm_year = 123;
  fields.tm_mon = 0;
  fields.tm_mday = 32;  // February 1st
  fields.tm_hour = 25;  // and an hour into the 2nd
  fields.tm_isdst = -1;
  const auto point = pointFromLocalFields(fields);
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, 1675299600);
}

// The wall clock read from a day's offset is what the C library says, in
// every zone kind, in zone files with their history, in one that counts leap
// seconds, and across a change of zone within the process.
TEST(LocalZone, TheWallClockOfAPointIsTheCLibrarysOwn) {
  std::vector<const char*> zones(std::begin(kZones), std::end(kZones));
  for (const char* file : {"America/New_York", "Europe/London", "Australia/Lord_Howe", "right/UTC", "Asia/Kolkata"})
    zones.push_back(file);
  // A year of points, the leap second at the end of 2016, and points far
  // before 1970 and far ahead.
  std::vector<std::int64_t> points;
  for (std::int64_t t = 1704067200; t < 1704067200 + 366 * 86400; t += 7 * 60 + 13) points.push_back(t);
  for (std::int64_t t = 1483228790; t < 1483228830; ++t) points.push_back(t);
  for (const std::int64_t t : {std::int64_t{-2208988800}, std::int64_t{-86401}, std::int64_t{-1}, std::int64_t{0},
                               std::int64_t{4102444800}, std::int64_t{253402300799}, std::int64_t{1} << 40})
    points.push_back(t);
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    ZoneGuard guard(zone);
    for (const std::int64_t t : points) {
      const auto expected = localFields(t);
      const auto wall = localWallClock(t);
      ASSERT_EQ(wall.has_value(), expected.has_value()) << t;
      if (!wall) continue;
      EXPECT_EQ(wall->year, expected->tm_year + 1900) << t;
      EXPECT_EQ(wall->month, expected->tm_mon + 1) << t;
      EXPECT_EQ(wall->day, expected->tm_mday) << t;
      EXPECT_EQ(wall->hour, expected->tm_hour) << t;
      EXPECT_EQ(wall->minute, expected->tm_min) << t;
      EXPECT_EQ(wall->second, expected->tm_sec) << t;
    }
  }
}

TEST(LocalZone, UtcFieldsGiveTheirPointAsTimegmDoes) {
  std::vector<std::tm> cases;
  // Every day of the range FAT and exFAT dates reach, at a few times of day.
  for (int year = 1980; year <= 2107; ++year)
    for (int month = 0; month < 12; ++month)
      for (int day = 1; day <= 31; day += 3) {
        std::tm t{};
        t.tm_year = year - 1900, t.tm_mon = month, t.tm_mday = day, t.tm_hour = day % 24, t.tm_min = 59,
        t.tm_sec = 58;
        cases.push_back(t);
      }
  // Fields past their range count on.
  std::tm over{};
  over.tm_year = 100, over.tm_mon = 13, over.tm_mday = 31, over.tm_hour = 25, over.tm_min = 61, over.tm_sec = 61;
  cases.push_back(over);
  std::tm early{};
  early.tm_year = 69, early.tm_mon = -1, early.tm_mday = 0;
  cases.push_back(early);
  for (std::tm t : cases) {
    const std::int64_t ours = pointFromUtcFields(t);
    EXPECT_EQ(ours, static_cast<std::int64_t>(timegm(&t))) << t.tm_year << "-" << t.tm_mon << "-" << t.tm_mday;
  }
}

TEST(LocalZone, AWallClockFarOutsideTheCalendarIsNone) {
  ZoneGuard guard("UTC0");
  EXPECT_FALSE(localWallClock(INT64_MAX));
  EXPECT_FALSE(localWallClock(INT64_MIN));
}

}  // namespace
}  // namespace quorvel
