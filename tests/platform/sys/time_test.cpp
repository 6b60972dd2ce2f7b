// SYSTEMTIME / FILETIME arithmetic and local time by the zone rules of the
// date converted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/sys/time.h"

namespace qp::sys {
namespace {

// Checks conversions between SYSTEMTIME, FILETIME, Unix seconds and local time, mostly with tables
// whose rows are built by At, converted, and compared through Text. Several tests also convert
// back to show that nothing was lost. Two pieces of process-wide state matter: the TZ variable,
// which the fixture does not restore, and the test clock, which it does. A test that depends on a
// zone therefore has to set its own.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  // The 0 in third place is the weekday, which SYSTEMTIME keeps between month and day. The
  // conversions must accept it even where it is not the weekday of that date.
  return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

// Leaves the weekday out, so that a value from At compares equal to one converted back, whose
// weekday has been filled in.
std::string Text(const SYSTEMTIME& st) {
  char buf[64];
  // The widths are minimums, so the year 30827 prints in full. Seven WORDs of at most five digits
  // plus six separators make 41 characters, which fits the buffer.
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return buf;
}

void UseZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// Every test leaves the real clock behind, whatever it set and however it
// ended.
class Time : public ::testing::Test {
 protected:
  void TearDown() override { SetClockForTesting(-1); }
};

TEST_F(Time, UtcToLocalUsesTheRulesOfThatDate) {
  struct Case {
    const char* zone;
    SYSTEMTIME utc;
    const char* local;
    // Minutes to add to UTC, positive to the east: 12:00 plus 120 is 14:00 in Berlin, 12:00 minus
    // 240 is 08:00 in New York.
    int offset;
  };
  const Case cases[] = {
      {"Europe/Berlin", At(2024, 7, 1, 12, 0, 0, 250), "2024-07-01 14:00:00.250", 120},
      {"Europe/Berlin", At(2024, 1, 15, 12), "2024-01-15 13:00:00.000", 60},
      {"America/New_York", At(2024, 7, 1, 12), "2024-07-01 08:00:00.000", -240},
      {"America/New_York", At(2024, 1, 15, 12), "2024-01-15 07:00:00.000", -300},
      // 2006: summer time in the US still began in April.
      {"America/New_York", At(2006, 3, 20, 12), "2006-03-20 07:00:00.000", -300},
      {"America/New_York", At(2007, 3, 20, 12), "2007-03-20 08:00:00.000", -240},
      // Across the year boundary.
      {"America/New_York", At(2025, 1, 1, 2), "2024-12-31 21:00:00.000", -300},
  };
  for (const Case& c : cases) {
    UseZone(c.zone);
    SCOPED_TRACE(std::string(c.zone) + " " + Text(c.utc));
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToLocalTime(&c.utc, &local));
    EXPECT_EQ(Text(local), c.local);
    EXPECT_EQ(LocalOffsetMinutesAt(&c.utc), c.offset);
    // The way back is exact because no row falls into an hour that is repeated or skipped by a
    // clock change.
    SYSTEMTIME back{};
    ASSERT_TRUE(LocalTimeToSystemTime(&local, &back));
    EXPECT_EQ(Text(back), Text(c.utc));
  }
}

TEST_F(Time, LocalTimesAroundClockChanges) {
  struct Case {
    const char* zone;
    SYSTEMTIME local;
    const char* utc;
  };
  // On 27 October 02:30 in Berlin happens at 00:30 UTC (+120) and again at 01:30 UTC (+60); the
  // earlier is expected. On 31 March 02:30 does not exist; read with +120 it becomes 00:30 UTC,
  // which is 01:30 local, so such a time does not survive a round trip.
  const Case cases[] = {
      // Clocks set back: the first of the two instants.
      {"Europe/Berlin", At(2024, 10, 27, 2, 30), "2024-10-27 00:30:00.000"},
      {"America/New_York", At(2024, 11, 3, 1, 30), "2024-11-03 05:30:00.000"},
      // Clocks set forward: the skipped hour is read with the new offset.
      {"Europe/Berlin", At(2024, 3, 31, 2, 30), "2024-03-31 00:30:00.000"},
      {"America/New_York", At(2024, 3, 10, 2, 30), "2024-03-10 06:30:00.000"},
  };
  for (const Case& c : cases) {
    UseZone(c.zone);
    SYSTEMTIME utc{};
    ASSERT_TRUE(LocalTimeToSystemTime(&c.local, &utc));
    EXPECT_EQ(Text(utc), c.utc) << c.zone;
  }
}

// The zone is read again as soon as TZ changes or goes away, even though
// nobody else calls tzset.
TEST_F(Time, AChangedOrRemovedZoneIsUsedByTheNextConversion) {
  const SYSTEMTIME summer = At(2024, 7, 1, 12);
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(LocalOffsetMinutesAt(&summer), -240);
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(LocalOffsetMinutesAt(&summer), 120);
  EXPECT_EQ(LocalOffsetMinutesAt(&summer), 120) << "asked again within the second";
  unsetenv("TZ");
  // Asked before the tzset below, so that the test's own call cannot be what makes the removal of
  // TZ take effect.
  const int system = LocalOffsetMinutesAt(&summer);
  // localtime_r need not look at TZ by itself, so the reference value needs this call first.
  tzset();
  time_t t = 1719835200;  // 2024-07-01 12:00 UTC
  struct tm tm {};
  ASSERT_TRUE(localtime_r(&t, &tm));
  EXPECT_EQ(system, tm.tm_gmtoff / 60) << "the system zone, not the last TZ";
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(LocalOffsetMinutesAt(&summer), -240);
  unsetenv("TZ");
  EXPECT_EQ(LocalOffsetMinutesAt(&summer), system);
}

TEST_F(Time, FileTimeRoundTrip) {
  struct Case {
    SYSTEMTIME st;
    uint64_t ticks;
    WORD weekday;
  };
  // Ticks are 100 ns units since 1601-01-01, a Monday, with Sunday as weekday 0. The 1970 row is
  // 134774 days, or 11644473600 seconds, times 10000000.
  const Case cases[] = {
      {At(1601, 1, 1), 0, 1},
      {At(1970, 1, 1), 116444736000000000ull, 4},
      {At(2024, 2, 29, 12, 34, 56, 789), 133536836967890000ull, 4},
      {At(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.st));
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime, c.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(Text(back), Text(c.st));
    EXPECT_EQ(back.wDayOfWeek, c.weekday);
  }
  // The high half alone sets the top bit, giving 2^63 ticks, one more than a signed 64-bit value
  // can hold.
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST_F(Time, InvalidFieldsAreRefused) {
  // Each row breaks one rule only. 1900 is no leap year, being divisible by 100 but not by 400,
  // while 2000 below is one. The last two rows lie just outside the years 1601 to 30827.
  const SYSTEMTIME bad[] = {
      At(2024, 13, 1),         At(2024, 0, 1),          At(2024, 4, 31),
      At(2023, 2, 29),         At(1900, 2, 29),         At(2024, 1, 0),
      At(2024, 1, 1, 24),      At(2024, 1, 1, 0, 60),   At(2024, 1, 1, 0, 0, 60),
      At(2024, 1, 1, 0, 0, 0, 1000), At(1600, 12, 31),  At(30828, 1, 1),
  };
  UseZone("Europe/Berlin");
  for (const SYSTEMTIME& st : bad) {
    SCOPED_TRACE(Text(st));
    FILETIME ft{};
    SYSTEMTIME out{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_FALSE(SystemTimeToLocalTime(&st, &out));
    EXPECT_FALSE(LocalTimeToSystemTime(&st, &out));
  }
  SYSTEMTIME leap = At(2000, 2, 29);
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

TEST_F(Time, UnixSeconds) {
  // The row for -1 needs rounding down to the previous day; division towards zero would leave a
  // negative second on 1970-01-01. The 2100 row is beyond a signed 32-bit count.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01 00:00:00.000"},
      {-1, "1969-12-31 23:59:59.000"},
      {1709640428, "2024-03-05 12:07:08.000"},
      {4102444800, "2100-01-01 00:00:00.000"},
  };
  for (const auto& [seconds, text] : cases) {
    SYSTEMTIME st{};
    UnixSecondsToSystemTime(seconds, &st);
    EXPECT_EQ(Text(st), text);
    EXPECT_EQ(SystemTimeToUnixSeconds(&st), seconds);
  }
}

TEST_F(Time, ClockSeam) {
  UseZone("Europe/Berlin");
  SetClockForTesting(1709640428009);  // 2024-03-05 12:07:08.009 UTC
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(Text(st), "2024-03-05 12:07:08.009");
  EXPECT_EQ(st.wDayOfWeek, 2);
  GetLocalTime(&st);
  EXPECT_EQ(Text(st), "2024-03-05 13:07:08.009");
  // The file-time forms use the offset of now (winter), even for a July date.
  SYSTEMTIME july = At(2024, 7, 1, 12);
  FILETIME utc{}, local{}, back{};
  ASSERT_TRUE(SystemTimeToFileTime(&july, &utc));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  // With the clock set to March the offset is +60, so noon becomes 13:00, although
  // SystemTimeToLocalTime would give 14:00 for this date.
  EXPECT_EQ(Text(st), "2024-07-01 13:00:00.000");
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(back.dwLowDateTime, utc.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, utc.dwHighDateTime);
  SetClockForTesting(-1);
  GetSystemTime(&st);
  // Holds only on a machine whose own clock is set to 2024 or later.
  EXPECT_GE(st.wYear, 2024);
}

}  // namespace
}  // namespace qp::sys
