// Calendar arithmetic is our own (platform/core/civil_date.h, proleptic
// Gregorian, as Windows does); only the zone offset at an instant comes from
// the C library and tzdata.
#include "platform/sys/time.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/core/civil_date.h"

using qp::core::CivilFromDays;
using qp::core::DaysFromCivil;
using qp::core::DaysInMonth;

namespace qp::sys {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMilli = 10'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDeltaSeconds = 11'644'473'600;
constexpr int64_t kReleased = -1;

std::atomic<int64_t> g_clockMillis{kReleased};

bool IsValid(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 &&
         st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

int64_t FieldsToUnixSeconds(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 +
         st.wMinute * 60 + st.wSecond;
}

void UnixSecondsToFields(int64_t s, WORD millis, SYSTEMTIME* st) {
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t rest = s - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(rest / 3600);
  st->wMinute = static_cast<WORD>(rest / 60 % 60);
  st->wSecond = static_cast<WORD>(rest % 60);
  st->wMilliseconds = millis;
}

// Picks up a changed TZ, as the zone is a process setting. With TZ unset the
// C library reads the system zone file again (a stat at least) on every
// tzset, which every date a message shows would pay: then it is asked at
// most once a second, so a changed system zone is still seen within one.
void RefreshZone() {
  static std::atomic<int64_t> systemZoneSecond{INT64_MIN};
  if (std::getenv("TZ")) {
    systemZoneSecond.store(INT64_MIN, std::memory_order_relaxed);
    tzset();  // the same TZ again costs a string compare
    return;
  }
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (systemZoneSecond.exchange(now.tv_sec, std::memory_order_relaxed) == now.tv_sec) return;
  tzset();
}

// Seconds east of UTC in force at a Unix instant, by the process time zone.
int64_t OffsetAt(int64_t unixSeconds) {
  RefreshZone();
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

int64_t FileTimeTicks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

void SetFileTimeTicks(int64_t ticks, FILETIME* ft) {
  auto u = static_cast<uint64_t>(ticks);
  ft->dwLowDateTime = static_cast<DWORD>(u);
  ft->dwHighDateTime = static_cast<DWORD>(u >> 32);
}

int64_t NowMillis() {
  int64_t fixed = g_clockMillis.load();
  if (fixed >= 0) return fixed;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool InFileTimeRange(int64_t unixSeconds) {
  SYSTEMTIME first{1601, 1, 0, 1, 0, 0, 0, 0};
  SYSTEMTIME last{30827, 12, 0, 31, 23, 59, 59, 999};
  return unixSeconds >= FieldsToUnixSeconds(first) && unixSeconds <= FieldsToUnixSeconds(last);
}

}  // namespace

void GetSystemTime(SYSTEMTIME* utc) {
  int64_t ms = NowMillis();
  UnixSecondsToFields(FloorDiv(ms, 1000), static_cast<WORD>(ms - FloorDiv(ms, 1000) * 1000), utc);
}

void GetLocalTime(SYSTEMTIME* local) {
  int64_t ms = NowMillis();
  int64_t s = FloorDiv(ms, 1000);
  UnixSecondsToFields(s + OffsetAt(s), static_cast<WORD>(ms - s * 1000), local);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  if (!ft || !st) return FALSE;
  int64_t ticks = FileTimeTicks(*ft);
  if (ticks < 0) return FALSE;
  int64_t seconds = ticks / kTicksPerSecond;
  auto millis = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMilli);
  UnixSecondsToFields(seconds - kEpochDeltaSeconds, millis, st);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  if (!st || !ft || !IsValid(*st)) return FALSE;
  int64_t seconds = FieldsToUnixSeconds(*st) + kEpochDeltaSeconds;
  SetFileTimeTicks(seconds * kTicksPerSecond + st->wMilliseconds * kTicksPerMilli, ft);
  return TRUE;
}

BOOL SystemTimeToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local) {
  if (!utc || !local || !IsValid(*utc)) return FALSE;
  int64_t s = FieldsToUnixSeconds(*utc);
  int64_t localSeconds = s + OffsetAt(s);
  if (!InFileTimeRange(localSeconds)) return FALSE;
  UnixSecondsToFields(localSeconds, utc->wMilliseconds, local);
  return TRUE;
}

BOOL LocalTimeToSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc) {
  if (!local || !utc || !IsValid(*local)) return FALSE;
  int64_t wall = FieldsToUnixSeconds(*local);
  // Zones change their offset at most once in two days: the offsets a day
  // before and a day after are the only candidates.
  int64_t before = OffsetAt(wall - 86400);
  int64_t after = OffsetAt(wall + 86400);
  int64_t early = wall - before;
  int64_t late = wall - after;
  bool earlyFits = OffsetAt(early) == before;
  bool lateFits = OffsetAt(late) == after;
  int64_t s;
  if (earlyFits && lateFits) {
    s = early < late ? early : late;  // occurs twice: the first one
  } else if (earlyFits) {
    s = early;
  } else if (lateFits) {
    s = late;
  } else {
    s = late;  // skipped by a change: read with the new offset
  }
  if (!InFileTimeRange(s)) return FALSE;
  UnixSecondsToFields(s, local->wMilliseconds, utc);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FALSE;
  int64_t ticks = FileTimeTicks(*utc) + OffsetAt(FloorDiv(NowMillis(), 1000)) * kTicksPerSecond;
  if (ticks < 0) return FALSE;
  SetFileTimeTicks(ticks, local);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!local || !utc) return FALSE;
  int64_t ticks = FileTimeTicks(*local) - OffsetAt(FloorDiv(NowMillis(), 1000)) * kTicksPerSecond;
  if (ticks < 0) return FALSE;
  SetFileTimeTicks(ticks, utc);
  return TRUE;
}

int LocalOffsetMinutesAt(const SYSTEMTIME* utc) {
  if (!utc || !IsValid(*utc)) return 0;
  return static_cast<int>(OffsetAt(FieldsToUnixSeconds(*utc)) / 60);
}

int64_t SystemTimeToUnixSeconds(const SYSTEMTIME* utc) {
  if (!utc || utc->wMonth < 1 || utc->wMonth > 12) return 0;
  return FieldsToUnixSeconds(*utc);
}

void UnixSecondsToSystemTime(int64_t seconds, SYSTEMTIME* utc) {
  if (utc) UnixSecondsToFields(seconds, 0, utc);
}

void SetClockForTesting(int64_t unixMillis) { g_clockMillis.store(unixMillis < 0 ? kReleased : unixMillis); }

}  // namespace qp::sys
