// RFC 822 date texts and local calendar time to Unix seconds. Local time is
// always judged by the zone rules in force at the date in question.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/types.h"

// "Thu, 1 Jan 1970 01:00:00 +0100": the instant in local time with its offset.
std::string FormatRfc822Date(int64_t unixTime);
std::string FormatRfc822DateNow();
// Seconds since 1970-01-01 00:00 UTC of a local calendar time.
int32_t LocalSystemTimeToUnix(const SYSTEMTIME& local);
