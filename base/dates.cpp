/*
 * Writes Unix times as RFC 822 dates in local time and turns local calendar times into Unix
 * seconds. Formatting first finds the local offset for the given instant, then shifts the seconds
 * by it and splits them into calendar fields.
 */
#include "base/dates.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sys/time.h"

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string FormatRfc822Date(int64_t unixTime) {
  SYSTEMTIME utc = {};
  qp::sys::UnixSecondsToSystemTime(unixTime, &utc);
  // The offset of that date, not today's: a January date keeps its winter offset.
  const int offset = qp::sys::LocalOffsetMinutesAt(&utc);
  SYSTEMTIME local = {};
  // Shifting the seconds first lets the UTC conversion produce local fields, with any change of
  // day, month or year already carried.
  qp::sys::UnixSecondsToSystemTime(unixTime + int64_t{offset} * 60, &local);
  const int magnitude = std::abs(offset);
  // The offset as a decimal hhmm number: 330 minutes give 5 * 100 + 30 = 530, printed as "0530".
  const int hhmm = (magnitude / 60) * 100 + magnitude % 60;
  char text[64];
  // Months count from 1, so (1 + 11) % 12 picks "Jan" at index 0. The remainders also keep both
  // table indexes in range for odd field values.
  std::snprintf(text, sizeof(text), "%s, %u %s %04u %02u:%02u:%02u %c%4.4d",
                kDays[local.wDayOfWeek % 7], unsigned{local.wDay},
                kMonths[(local.wMonth + 11) % 12], unsigned{local.wYear}, unsigned{local.wHour},
                unsigned{local.wMinute}, unsigned{local.wSecond}, offset > 0 ? '+' : '-', hhmm);
  return text;
}

std::string FormatRfc822DateNow() {
  SYSTEMTIME now = {};
  qp::sys::GetSystemTime(&now);
  return FormatRfc822Date(qp::sys::SystemTimeToUnixSeconds(&now));
}

int32_t LocalSystemTimeToUnix(const SYSTEMTIME& local) {
  SYSTEMTIME utc = {};
  // A failed conversion returns 0, which the caller cannot tell from the epoch itself.
  if (!qp::sys::LocalTimeToSystemTime(&local, &utc)) return 0;
  return static_cast<int32_t>(qp::sys::SystemTimeToUnixSeconds(&utc));
}
