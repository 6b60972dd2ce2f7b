// The recurrence blob of an appointment (the RecurrencePattern structure,
// little-endian, read by byte offset) as an RRULE line.
#include <cstdint>
#include <span>

#include "base/format_string.h"
#include "base/string_helpers.h"
#include "outlook/ical_text.h"
#include "outlook/tnef_reader.h"

namespace qp::outlook {
namespace {

// Reads that note when the blob ends before the field: such a blob is
// rejected as a whole rather than read past its end.
struct Blob {
  std::span<const uint8_t> bytes;
  bool tooShort = false;
  uint8_t Byte(size_t at) {
    if (at >= bytes.size()) {
      tooShort = true;
      return 0;
    }
    return bytes[at];
  }
  // Two bytes, low one first, as a signed 16-bit number: 0A 00 gives 10. A missing second byte
  // also sets tooShort.
  int Count(size_t at) { return static_cast<int16_t>(Byte(at) | (Byte(at + 1) << 8)); }
  bool Ends(size_t at) {
    const uint8_t end = Byte(at);
    return end == 0x21 || end == 0x22;
  }
  // The count is read only for end types 0x21 and 0x22, so a blob with another end type may stop
  // before that field and still be accepted.
  std::string CountAt(size_t endType, size_t count) {
    return Ends(endType) ? FormatString(";COUNT=%d", Count(count)) : std::string();
  }
};

// Negative positions in an RRULE count from the end, so 5 becomes -1, the last match; other values
// pass unchanged.
int SetPosition(uint8_t n) { return n == 5 ? -1 : n; }

std::string Daily(Blob& b, const TnefAttribute* dayInterval) {
  std::string rule = "RRULE:FREQ=DAILY";
  const uint8_t end = b.Byte(22);
  if (end == 0x21 || end == 0x22 || end == 0x23) {
    if (dayInterval) rule += FormatString(";INTERVAL=%d", dayInterval->data[0] | (dayInterval->data[1] << 8));
    if (end != 0x23) rule += FormatString(";COUNT=%d", b.Count(26));
  } else if (end == 0x3E) {
    // 0x3E has bits 1 to 5 set, Monday to Friday in WeekdayMaskToByDay. End type and count are
    // then read at 26 and 30, four bytes later than above.
    rule += ";BYDAY=MO,TU,WE,TH,FR" + b.CountAt(26, 30);
  }
  return rule;
}

std::string Monthly(Blob& b) {
  std::string rule = "RRULE:FREQ=MONTHLY";
  const uint8_t type = b.Byte(6);
  if (type == 2) return rule + FormatString(";INTERVAL=%d;BYMONTHDAY=%d", b.Byte(14), b.Byte(22)) + b.CountAt(26, 30);
  if (type != 3) return rule;
  // Type 3 has its position at offset 26, so end type and count are read at 30 and 34. Mask 0x04,
  // position 5 and interval 1 give BYDAY=TU;BYSETPOS=-1;INTERVAL=1, the last Tuesday of each
  // month.
  rule += FormatString(";BYDAY=%s;BYSETPOS=%d;INTERVAL=%d", WeekdayMaskToByDay(b.Byte(22)).c_str(),
                       SetPosition(b.Byte(26)), b.Byte(14));
  return rule + b.CountAt(30, 34);
}

std::string Yearly(Blob& b) {
  std::string rule = FormatString("RRULE:FREQ=YEARLY;BYMONTH=%d", FirstDateTimeToMonth(b.Byte(10), b.Byte(11)));
  const uint8_t type = b.Byte(6);
  if (type == 2) return rule + FormatString(";BYMONTHDAY=%d", b.Byte(22)) + b.CountAt(26, 30);
  if (type == 3) {
    rule += FormatString(";BYDAY=%s;BYSETPOS=%d", WeekdayMaskToByDay(b.Byte(22)).c_str(), SetPosition(b.Byte(26)));
  }
  return rule + b.CountAt(30, 34);
}

}  // namespace

std::string WeekdayMaskToByDay(uint8_t mask) {
  static const char* const kDays[] = {"SU,", "MO,", "TU,", "WE,", "TH,", "FR,", "SA,"};
  std::string out;
  for (int bit = 0; bit < 7; ++bit) {
    if (mask & (1 << bit)) out += kDays[bit];
  }
  // Drops the comma behind the last day: mask 0x2A has bits 1, 3 and 5 and becomes MO,WE,FR.
  return TrimChars(out, ", ");
}

int FirstDateTimeToMonth(uint8_t b0, uint8_t b1) {
  static const uint8_t kStarts[12][2] = {{0x00, 0x00}, {0x60, 0xAE}, {0xE0, 0x4B}, {0x40, 0xFA},
                                         {0x00, 0xA3}, {0x60, 0x51}, {0x20, 0xFA}, {0x80, 0xA8},
                                         {0xE0, 0x56}, {0xA0, 0xFF}, {0x00, 0xAE}, {0xC0, 0x56}};
  // Both bytes must equal a row, whose place counted from 1 is the month; 0 means no match.
  for (int m = 0; m < 12; ++m) {
    if (kStarts[m][0] == b0 && kStarts[m][1] == b1) return m + 1;
  }
  return 0;
}

std::string RecurrenceToRRule(std::span<const uint8_t> blob, const TnefAttribute* dayInterval) {
  // 31 bytes cover offsets 0 to 30, so only the counts at 30 and 34 can still run past the end.
  if (blob.size() < 31) return {};
  Blob b{blob};
  std::string rule;
  switch (b.Byte(4)) {
    case 0x0A: rule = Daily(b, dayInterval); break;
    case 0x0B:
      rule = FormatString("RRULE:FREQ=WEEKLY;INTERVAL=%d;BYDAY=%s", b.Byte(14), WeekdayMaskToByDay(b.Byte(22)).c_str()) +
             b.CountAt(26, 30);
      break;
    case 0x0C: rule = Monthly(b); break;
    case 0x0D: rule = Yearly(b); break;
    default: return {};
  }
  return b.tooShort ? std::string() : FoldICalendarLine(rule);
}

}  // namespace qp::outlook
