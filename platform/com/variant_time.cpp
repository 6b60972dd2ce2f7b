// DATE: days since 1899-12-30 with the time of day as fraction. Before that
// day the whole part counts back while the fraction still counts forward
// from midnight (-1.25 is 1899-12-29 06:00).
#include <charconv>
#include <cmath>

#include "platform/com/oleauto_internal.h"
#include "platform/core/civil_date.h"

namespace {

using qp::core::CivilFromDays;
using qp::core::DaysFromCivil;
using qp::core::DaysInMonth;

// The whole part of a DATE, not the full range: a time of day on the first day goes below
// kFirstDay and one on the last day goes above kLastDay, so range tests have to allow one more day
// at both ends.
constexpr double kFirstDay = -657434.0;         // 0100-01-01
constexpr double kLastDay = 2958465.0;          // 9999-12-31
// Added to a DATE day it gives the Unix day, and subtracted it goes back: day 25569 becomes 0,
// which is 1970-01-01.
constexpr int64_t kEpochFromUnixDays = -25569;  // 1899-12-30 in days since 1970-01-01
constexpr int kSecondsPerDay = 86400;

// --- Text ---------------------------------------------------------------

void AppendNumber(std::u16string* out, unsigned value, int minDigits) {
  // An unsigned has at most ten digits, so to_chars cannot run out of room and its error code
  // needs no test.
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  // Pads on the left up to minDigits and never cuts: 5 with minDigits 2 gives "05", 1899 with
  // minDigits 1 stays "1899".
  for (int pad = minDigits - static_cast<int>(end - buf); pad > 0; --pad) out->push_back(u'0');
  for (char* p = buf; p < end; ++p) out->push_back(static_cast<char16_t>(*p));
}

// A small scanner over the text being parsed.
class Scanner {
 public:
  explicit Scanner(std::u16string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ == text_.size(); }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t')) ++pos_;
  }
  bool Take(char16_t c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  // Up to maxDigits decimal digits; at least minDigits.
  bool Number(int minDigits, int maxDigits, unsigned* value) {
    unsigned v = 0;
    int n = 0;
    // Digits read stay consumed even when there are too few, so a caller that wants to try another
    // form must Rewind. The callers here ask for four digits at most, which keeps v far from
    // overflow.
    while (n < maxDigits && pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
      v = v * 10 + static_cast<unsigned>(text_[pos_++] - u'0');
      ++n;
    }
    *value = v;
    return n >= minDigits;
  }
  // "AM" / "PM" in any case; sets *pm. False (nothing taken) when absent.
  bool Meridiem(bool* pm) {
    // pos_ never passes the size, so this subtraction cannot wrap.
    if (text_.size() - pos_ < 2) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one comparison covers both
    // cases.
    char16_t a = text_[pos_] | 0x20, m = text_[pos_ + 1] | 0x20;
    if ((a != u'a' && a != u'p') || m != u'm') return false;
    *pm = a == u'p';
    pos_ += 2;
    return true;
  }
  size_t Position() const { return pos_; }
  void Rewind(size_t pos) { pos_ = pos; }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

// The defaults are day zero at midnight. Text with just a time therefore yields a bare fraction
// ("6:00" gives 0.25), and text with just a day yields a whole number.
struct Fields {
  unsigned year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

// "h:mm[:ss] [AM|PM]" (24-hour clock without AM/PM).
bool ParseTime(Scanner& s, Fields* f, bool iso) {
  // Minutes and seconds are checked here for their two digits but not their range; 60 and above is
  // turned down later by SystemTimeToVariantTime.
  if (!s.Number(1, 2, &f->hour) || !s.Take(u':') || !s.Number(2, 2, &f->minute)) return false;
  if (s.Take(u':') && !s.Number(2, 2, &f->second)) return false;
  // The ISO form takes no AM or PM; such a suffix stays unread and fails the end-of-text test in
  // ParseDate.
  if (iso) return f->hour < 24;
  size_t before = s.Position();
  s.SkipBlanks();
  bool pm;
  if (!s.Meridiem(&pm)) {
    s.Rewind(before);
    return f->hour < 24;
  }
  if (f->hour > 12) return false;
  // 12 AM becomes 0 and 12 PM becomes 12, because 12 % 12 is 0 before the half day is added; 3 PM
  // becomes 15.
  f->hour = f->hour % 12 + (pm ? 12 : 0);
  return true;
}

// "M/D/YYYY" or ISO "YYYY-MM-DD".
bool ParseDay(Scanner& s, Fields* f, bool* iso) {
  size_t start = s.Position();
  // Four digits and a dash settle the form. For "1/2/2024" the first number stops after one digit,
  // and the slash form below starts again from the same place and overwrites the year.
  if (s.Number(4, 4, &f->year) && s.Take(u'-')) {
    *iso = true;
    return s.Number(2, 2, &f->month) && s.Take(u'-') && s.Number(2, 2, &f->day);
  }
  s.Rewind(start);
  *iso = false;
  return s.Number(1, 2, &f->month) && s.Take(u'/') && s.Number(1, 2, &f->day) && s.Take(u'/') &&
         s.Number(3, 4, &f->year);
}

// The first separator decides: "6:30" is a time, while "1/2/2024 6:30" meets the slash first. Text
// with no separator counts as a day and then fails in ParseDay.
bool LooksLikeTime(std::u16string_view text) {
  for (char16_t c : text) {
    if (c == u':') return true;
    if (c == u'/' || c == u'-') return false;
  }
  return false;
}

}  // namespace

namespace qp::com {

bool FormatDate(DATE date, std::u16string* text) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return false;
  text->clear();
  // Day zero stands for no date, so its time is written alone: 0.25 gives "6:00:00 AM" and 0.0
  // gives "12:00:00 AM". Other days at midnight show the date alone.
  bool dayZero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
  bool midnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
  if (!dayZero) {
    AppendNumber(text, st.wMonth, 1);
    text->push_back(u'/');
    AppendNumber(text, st.wDay, 1);
    text->push_back(u'/');
    AppendNumber(text, st.wYear, 1);
    if (midnight) return true;
    text->push_back(u' ');
  }
  // Hours 0 and 12 are both written as 12; the suffix tells them apart.
  AppendNumber(text, st.wHour % 12 == 0 ? 12 : st.wHour % 12, 1);
  text->push_back(u':');
  AppendNumber(text, st.wMinute, 2);
  text->push_back(u':');
  AppendNumber(text, st.wSecond, 2);
  text->append(st.wHour < 12 ? u" AM" : u" PM");
  return true;
}

bool ParseDate(std::u16string_view text, DATE* date) {
  Scanner s(text);
  Fields f;
  s.SkipBlanks();
  bool iso = false;
  if (!LooksLikeTime(text)) {
    if (!ParseDay(s, &f, &iso)) return false;
    s.SkipBlanks();
    // The time after a day is optional, but whatever follows the blanks must parse as one.
    if (!s.AtEnd() && !ParseTime(s, &f, iso)) return false;
  } else if (!ParseTime(s, &f, false)) {
    return false;
  }
  s.SkipBlanks();
  if (!s.AtEnd()) return false;
  SYSTEMTIME st{};
  // The scanner read at most four digits per field, so the narrowing to WORD loses nothing.
  st.wYear = static_cast<WORD>(f.year);
  st.wMonth = static_cast<WORD>(f.month);
  st.wDay = static_cast<WORD>(f.day);
  st.wHour = static_cast<WORD>(f.hour);
  st.wMinute = static_cast<WORD>(f.minute);
  st.wSecond = static_cast<WORD>(f.second);
  return SystemTimeToVariantTime(&st, date) != FALSE;
}

}  // namespace qp::com

extern "C" {

// The range test is written as a negation so that NaN, which fails both comparisons, is rejected
// too. The structure is left untouched on failure.
COMRT_API INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* st) {
  // Day -657434 (0100-01-01) runs from -657434.0 down to just above -657435.0.
  if (!st || !(vtime > kFirstDay - 1.0 && vtime < kLastDay + 1.0)) return FALSE;
  // Truncating toward zero keeps the fraction's distance the same on both sides of day zero: -1.25
  // gives day -1 and 0.25, which is 21600 seconds or 06:00.
  double whole = std::trunc(vtime);
  // Milliseconds are not kept: the time of day is rounded to the second.
  auto seconds = static_cast<int64_t>(std::round(std::fabs(vtime - whole) * kSecondsPerDay));
  auto day = static_cast<int64_t>(whole);
  // Rounding can reach a full day, as with 1.999999, which must become midnight of day 2 and not
  // hour 24. The step is forward for negative days as well, since their fraction also counts
  // forward.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  int64_t year;
  unsigned month, mday;
  CivilFromDays(day + kEpochFromUnixDays, &year, &month, &mday);
  // The carry above can push the last half second of 9999-12-31 into year 10000.
  if (year > 9999) return FALSE;
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(mday);
  // C++ remainders may be negative, hence the added 7. Day -1 gives (-1 + 7 + 6) % 7 = 5, a
  // Friday.
  st->wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);  // day 0 was a Saturday
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  return TRUE;
}

// The day of the week and the milliseconds are ignored. The month is tested before DaysInMonth is
// called with it.
COMRT_API INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* vtime) {
  if (!st || !vtime) return FALSE;
  if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
    return FALSE;
  int64_t day = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kEpochFromUnixDays;
  // Before day zero the time is subtracted to move away from zero: 1899-12-29 06:00 is day -1 and
  // 0.25, giving -1.25.
  double time = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / kSecondsPerDay;
  *vtime = day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
  return TRUE;
}
}
