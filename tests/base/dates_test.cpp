// RFC 822 dates and local time to Unix seconds, judged by the zone rules of
// the date itself; python's email.utils reads our dates back.
#include "base/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "platform/sys/time.h"
#include "tests/base/mime_crosscheck.h"

namespace {

// The zone belongs to the whole process and outlives the test, so each test sets its own first.
// The C library picks up the changed TZ through tzset.
void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

constexpr int64_t kJuly2024 = 1720000000;     // 2024-07-03
constexpr int64_t kJanuary2024 = 1705320000;  // 2024-01-15 12:00 UTC

TEST(Rfc822Date, Format) {
  SetZone("UTC");
  // UTC is written as "-0000", not "+0000".
  EXPECT_EQ(FormatRfc822Date(0), "Thu, 1 Jan 1970 00:00:00 -0000");
  SetZone("UTC-1");  // POSIX form: one hour east, no summer time
  EXPECT_EQ(FormatRfc822Date(0), "Thu, 1 Jan 1970 01:00:00 +0100");
  SetZone("America/St_Johns");
  // A negative offset with a half hour: 12:00 UTC less 3:30 is 08:30.
  EXPECT_EQ(FormatRfc822Date(kJanuary2024), "Mon, 15 Jan 2024 08:30:00 -0330");
}

TEST(Rfc822Date, OffsetOfTheDateNotOfToday) {
  SetZone("Europe/Berlin");
  // The clock takes milliseconds. With today set in summer, the January date must still get +0100,
  // while the call for the present moment follows the faked clock.
  qp::sys::SetClockForTesting(kJuly2024 * 1000);
  EXPECT_EQ(FormatRfc822Date(kJanuary2024), "Mon, 15 Jan 2024 13:00:00 +0100");
  EXPECT_EQ(FormatRfc822Date(kJuly2024), "Wed, 3 Jul 2024 11:46:40 +0200");
  EXPECT_EQ(FormatRfc822DateNow(), "Wed, 3 Jul 2024 11:46:40 +0200");
  qp::sys::SetClockForTesting(-1);
}

TEST(LocalSystemTimeToUnix, RulesOfThatDate) {
  SetZone("UTC");
  // The third field of SYSTEMTIME is the day of the week, so 4 is Thursday and the day of the
  // month comes after it.
  EXPECT_EQ(LocalSystemTimeToUnix(SYSTEMTIME{1970, 1, 4, 1, 0, 0, 0, 0}), 0);
  SetZone("Europe/Berlin");
  qp::sys::SetClockForTesting(kJuly2024 * 1000);
  // 13:00 in Berlin's winter is 12:00 UTC although the clock says July. The second case swaps the
  // seasons: 11:46:40 in summer is 09:46:40 UTC.
  EXPECT_EQ(LocalSystemTimeToUnix(SYSTEMTIME{2024, 1, 1, 15, 13, 0, 0, 0}), kJanuary2024);
  qp::sys::SetClockForTesting(kJanuary2024 * 1000);
  EXPECT_EQ(LocalSystemTimeToUnix(SYSTEMTIME{2024, 7, 3, 3, 11, 46, 40, 0}), kJuly2024);
  qp::sys::SetClockForTesting(-1);
}

TEST(Rfc822Date, PythonReadsOurDates) {
  // A fixed seed repeats the same dates on each run, so a reported case can be reproduced.
  std::mt19937_64 rng(20261227);
  // The list includes half-hour offsets, and Lord Howe's summer time shifts by only half an hour.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                           "Australia/Lord_Howe", "America/St_Johns"}) {
    SetZone(zone);
    std::string input;
    for (int i = 0; i < 150; ++i) {
      // The bound stays below 2147483647, so the times also fit a signed 32-bit time value.
      const int64_t t = static_cast<int64_t>(rng() % 2100000000ULL);
      // Each line pairs the true seconds with our text, which lets python compare the two.
      input += std::to_string(t) + " " + FormatRfc822Date(t) + "\n";
    }
    const auto answers = qp::test::CrossCheck("dates", 0, input);
    ASSERT_EQ(answers.size(), 150u) << zone;
    for (size_t i = 0; i < answers.size(); ++i) {
      std::string answer;
      for (const std::string& word : answers[i]) answer += word + " ";
      EXPECT_EQ(answers[i][0], "ok") << zone << ", case " << i << ": " << answer;
    }
  }
}

}  // namespace
