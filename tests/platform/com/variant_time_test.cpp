/*
 * Converts between a DATE, a double that counts days from 30 December 1899, and a SYSTEMTIME, and
 * checks both directions. A table of known pairs goes to SYSTEMTIME and back again. The other
 * tests cover rounding to whole seconds, dropped milliseconds, and input that is refused, such as
 * dates outside the years 100 to 9999.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/com/oleauto.h"

namespace {

struct Stamp {
  WORD year, month, day, hour, minute, second, weekday;
};

}  // namespace

// Below zero the fraction still runs forward from midnight of the day named by the whole part:
// -1.25 is day -1, 29 December, plus a quarter day, so 06:00, and -1.75 is 18:00 of the same day.
TEST(VariantTime, TableRoundTrips) {
  struct {
    DATE date;
    Stamp st;
  } cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 6}},
      {2.0, {1900, 1, 1, 0, 0, 0, 1}},
      {61.0, {1900, 3, 1, 0, 0, 0, 4}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 5}},
      {-1.75, {1899, 12, 29, 18, 0, 0, 5}},
      {36526.5, {2000, 1, 1, 12, 0, 0, 6}},
      {46383.0 + 45909.0 / 86400, {2026, 12, 27, 12, 45, 9, 0}},
      {-657434.0, {100, 1, 1, 0, 0, 0, 5}},
      {-657434.9, {100, 1, 1, 21, 36, 0, 5}},
      {2958465.0 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
    EXPECT_EQ(st.wYear, c.st.year);
    EXPECT_EQ(st.wMonth, c.st.month);
    EXPECT_EQ(st.wDay, c.st.day);
    EXPECT_EQ(st.wHour, c.st.hour);
    EXPECT_EQ(st.wMinute, c.st.minute);
    EXPECT_EQ(st.wSecond, c.st.second);
    EXPECT_EQ(st.wDayOfWeek, c.st.weekday);
    EXPECT_EQ(st.wMilliseconds, 0);
    DATE back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
    // The tolerance is in days: 1e-9 is under 0.1 ms, while one second is about 1.16e-5.
    EXPECT_NEAR(back, c.date, 1e-9);
  }
}

TEST(VariantTime, RoundsToTheSecond) {
  SYSTEMTIME st;
  // On day 0 the sign makes no difference: -0.5 is noon, as 0.5 is.
  ASSERT_TRUE(VariantTimeToSystemTime(-0.5, &st));
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 12);
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 + 59.4 / 86400, &st));
  EXPECT_EQ(st.wSecond, 59);
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 + 86399.6 / 86400, &st));  // rolls into the next day
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wHour, 0);
  // The fraction rounds to 86400 seconds, a whole day, so day -1 becomes day 0, 30 December at
  // 00:00.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.0 - 86399.6 / 86400, &st));  // a negative date rolls forward too
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 0);

  // The third member is the weekday. 0 means Sunday, wrong for this Saturday, yet the conversion
  // succeeds.
  SYSTEMTIME withMs = {2000, 1, 0, 1, 0, 0, 0, 999};
  DATE d = -1;
  ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &d));
  EXPECT_EQ(d, 36526.0);  // milliseconds are not kept
}

TEST(VariantTime, OutOfRangeIsRefused) {
  SYSTEMTIME st;
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(2958465.0 + 86399.9 / 86400, &st));  // would round to year 10000
  EXPECT_FALSE(VariantTimeToSystemTime(std::numeric_limits<double>::quiet_NaN(), &st));
  // Each entry breaks one field, in the order year, month, day, hour, minute, second.
  SYSTEMTIME bad[] = {
      {99, 12, 0, 31, 0, 0, 0, 0},  {10000, 1, 0, 1, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
      {2000, 0, 0, 1, 0, 0, 0, 0},  {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 1, 0, 0, 0, 0, 0, 0},
      {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 60, 0, 0}, {2000, 1, 0, 1, 0, 0, 60, 0},
  };
  for (const SYSTEMTIME& s : bad) {
    DATE d;
    EXPECT_FALSE(SystemTimeToVariantTime(&s, &d)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
  }
  SYSTEMTIME leap = {2000, 2, 0, 29, 0, 0, 0, 0};
  DATE d;
  EXPECT_TRUE(SystemTimeToVariantTime(&leap, &d));
}
