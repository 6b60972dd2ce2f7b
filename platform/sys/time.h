// SYSTEMTIME, FILETIME and local time over the C library and tzdata. Every
// local conversion uses the zone rules in force at that date.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace qp::sys {

void GetSystemTime(SYSTEMTIME* utc);
void GetLocalTime(SYSTEMTIME* local);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
// UTC -> local and back, by the rules of the process time zone at that date.
BOOL SystemTimeToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local);
BOOL LocalTimeToSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc);
// Minutes east of UTC in force at the given UTC instant.
int LocalOffsetMinutesAt(const SYSTEMTIME* utc);
// Unix seconds <-> SYSTEMTIME (UTC).
int64_t SystemTimeToUnixSeconds(const SYSTEMTIME* utc);
void UnixSecondsToSystemTime(int64_t seconds, SYSTEMTIME* utc);

// Test seam: fix the clock at Unix milliseconds (negative releases it).
void SetClockForTesting(int64_t unixMillis);

}  // namespace qp::sys
