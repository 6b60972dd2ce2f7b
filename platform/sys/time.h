// SYSTEMTIME, FILETIME and local time over the C library and tzdata. Every
// local conversion uses the zone rules in force at that date.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"

namespace qp::sys {

void GetSystemTime(SYSTEMTIME* utc);
void GetLocalTime(SYSTEMTIME* local);
// FALSE for a file time beyond the year 30827 (top bit set) or fields out of
// range (month 13, 31 April, 29 February outside a leap year, hour 24 ...);
// the years are 1601 to 30827. wDayOfWeek is ignored on input and filled on
// output.
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
// UTC -> local and back, by the rules of the process time zone at that date.
// A local time that occurs twice (clocks set back) is taken as the first of
// the two; one that never occurs (clocks set forward) is read with the
// offset in force after the change.
BOOL SystemTimeToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local);
BOOL LocalTimeToSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc);
// File-time forms that apply the offset in force now, whatever the date (as
// the Windows functions of these names do).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// Minutes east of UTC in force at the given UTC instant (0 for invalid fields).
int LocalOffsetMinutesAt(const SYSTEMTIME* utc);
// Unix seconds <-> SYSTEMTIME (UTC). The fields are taken as given (not
// checked); milliseconds are dropped, and filled as 0.
int64_t SystemTimeToUnixSeconds(const SYSTEMTIME* utc);
void UnixSecondsToSystemTime(int64_t seconds, SYSTEMTIME* utc);

// Test seam: fix the clock at Unix milliseconds (negative releases it).
void SetClockForTesting(int64_t unixMillis);

}  // namespace qp::sys
