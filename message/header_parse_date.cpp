// RFC 822 / RFC 5322 dates: "[Day,] D Mon YYYY HH:MM:SS [zone]", the zone
// numeric or one of the obsolete names.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "message/header_parse.h"
#include "platform/sys/time.h"

namespace qp::message {

namespace {

constexpr size_t kMaxDateText = 200;

// A leading decimal number (white space and a sign allowed); 0 without
// digits. Large values saturate so that the range checks reject them.
long LeadingNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < 100000000) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

int MonthIndex(const std::string& name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (strncasecmp(name.c_str(), kMonths[i], 3) == 0) return i + 1;
  }
  return 0;
}

// Minutes east of UTC for the obsolete zone names; every other text
// (UT, GMT, Z, military letters) is UTC.
int NamedZoneMinutes(const char* zone) {
  struct Named {
    const char* name;
    int hours;
  };
  static const Named kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                 {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Named& z : kZones) {
    if (strncasecmp(zone, z.name, 3) == 0) return z.hours * 60;
  }
  return 0;
}

// Numeric zone "+HHMM" / "-HHMM"; false when hours or minutes are out of range.
bool NumericZoneMinutes(const char* zone, int& minutes) {
  minutes = 0;
  if ((zone[0] != '+' && zone[0] != '-') || std::strlen(zone) <= 3) return true;
  const long hours = LeadingNumber(std::string(zone + 1, 2));
  const long mins = LeadingNumber(std::string(zone + 3));
  if (hours < 0 || hours > 23 || mins < 0 || mins > 59) return false;
  minutes = static_cast<int>(hours * 60 + mins);
  if (zone[0] == '-') minutes = -minutes;
  return true;
}

// Two-digit years 00-49 are 20xx, 50-99 (and three-digit years) 19xx.
long FullYear(long year) {
  if (year >= 0 && year < 50) return year + 2000;
  if (year >= 50 && year < 1000) return year + 1900;
  return year;
}

struct DateFields {
  long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int zoneMinutes = 0;
};

bool ReadTime(const std::string& rest, size_t at, DateFields& f) {
  while (at < rest.size() && rest[at] == ' ') ++at;
  const size_t colon1 = rest.find(':', at);
  if (colon1 == std::string::npos || colon1 - at > 2) return false;
  const size_t colon2 = rest.find(':', colon1 + 1);
  if (colon2 == std::string::npos || colon2 - colon1 - 1 >= 3) return false;
  f.hour = LeadingNumber(rest.substr(at, colon1 - at));
  f.minute = LeadingNumber(rest.substr(colon1 + 1, colon2 - colon1 - 1));
  const size_t seconds = colon2 + 1;
  const size_t blank = rest.find(' ', seconds);
  if (blank == std::string::npos) {
    if (rest.size() - seconds < 2) return false;
    f.second = LeadingNumber(rest.substr(seconds, 2));
    return true;
  }
  if (blank - seconds > 2) return false;
  f.second = LeadingNumber(rest.substr(seconds, blank - seconds));
  size_t zone = blank;
  while (zone < rest.size() && std::strchr(" \t\r\n", rest[zone])) ++zone;
  const char* text = rest.c_str() + zone;
  if (text[0] == '+' || text[0] == '-') return NumericZoneMinutes(text, f.zoneMinutes);
  f.zoneMinutes = NamedZoneMinutes(text);
  return true;
}

bool ReadFields(const std::string& text, DateFields& f) {
  size_t at = 0;
  const size_t comma = text.find(',');
  if (comma != std::string::npos) at = comma + 1;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t blank = text.find(' ', at);
  if (blank == std::string::npos) return false;
  if (blank - at >= 3) {  // a day name without a comma
    at = blank + 1;
    blank = text.find(' ', at);
    if (blank == std::string::npos) return false;
  }
  if (blank - at > 2) return false;
  f.day = LeadingNumber(text.substr(at, blank - at));
  if (text.size() - blank < 4) return false;
  f.month = MonthIndex(text.substr(blank + 1, 3));
  if (!f.month) return false;
  const size_t yearStart = blank + 5;
  if (yearStart > text.size()) return false;
  const size_t yearEnd = text.find(' ', yearStart);
  if (yearEnd == std::string::npos) return false;
  f.year = FullYear(LeadingNumber(text.substr(yearStart, yearEnd - yearStart)));
  return ReadTime(text, yearEnd, f);
}

}  // namespace

bool ParseRfc822Date(const char* text, SYSTEMTIME& local) {
  if (!text) return false;
  const char* semicolon = std::strrchr(text, ';');
  const std::string rest = semicolon ? semicolon + 1 : text;
  if (rest.size() >= kMaxDateText) return false;
  DateFields f;
  if (!ReadFields(rest, f)) return false;
  // Out-of-range fields make the date unreadable rather than wrapping into
  // another day.
  if (f.year < 1970 || f.year > 9999 || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
      f.second < 0 || f.second > 59 || f.day < 1) {
    return false;
  }
  SYSTEMTIME utc = {};
  utc.wYear = static_cast<WORD>(f.year);
  utc.wMonth = static_cast<WORD>(f.month);
  utc.wDay = static_cast<WORD>(f.day);
  utc.wHour = static_cast<WORD>(f.hour);
  utc.wMinute = static_cast<WORD>(f.minute);
  utc.wSecond = static_cast<WORD>(f.second);
  FILETIME check;
  if (!qp::sys::SystemTimeToFileTime(&utc, &check)) return false;  // 31 April and the like
  const int64_t seconds = qp::sys::SystemTimeToUnixSeconds(&utc) - int64_t{f.zoneMinutes} * 60;
  if (seconds < 0) return false;
  qp::sys::UnixSecondsToSystemTime(seconds, &utc);
  return qp::sys::SystemTimeToLocalTime(&utc, &local) != FALSE;
}

}  // namespace qp::message
