/*
 * Turns the UIDL file's text into records and records into text. Reading cuts the text at line
 * feeds, cuts each line at separators outside quotes, then trims and converts the fields; writing
 * puts the same fields down in the same order. The cut pieces are views into the caller's text,
 * which must outlive them.
 */
#include "signin/uidl_line.h"

#include <cstdio>

namespace qp::signin {

namespace {

constexpr size_t kFieldCount = 5;
// The quote is in this set, so trimming also unquotes a field, and it drops the CR that cutting at
// LF leaves on a line.
constexpr std::u16string_view kTrimSet = u" ;,\r\n\t\"";

std::u16string Trimmed(std::u16string_view text) {
  const size_t first = text.find_first_not_of(kTrimSet);
  if (first == std::u16string_view::npos) return {};
  const size_t last = text.find_last_not_of(kTrimSet);
  return std::u16string(text.substr(first, last - first + 1));
}

// A quote switches quoting on or off and stays in the field; a comma or
// semicolon outside quotes ends the field.
std::vector<std::u16string_view> SplitFields(std::u16string_view line) {
  std::vector<std::u16string_view> fields;
  size_t start = 0;
  bool quoted = false;
  // The loop ends at the fifth field, so anything after a fifth separator is ignored.
  for (size_t i = 0; i < line.size() && fields.size() < kFieldCount; ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && (c == u',' || c == u';')) {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last field has no separator of its own. "a,b,c,d,5" gives five fields, but "a,b,c,d,"
  // gives four and is refused by ParseUidlLine.
  if (fields.size() < kFieldCount && start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

// Leading decimal digits (after an optional sign); 0 when there are none.
LONG LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  long long value = 0;
  // The limit is tested before each digit is added, so value can reach at most 21474836479 and
  // never overflows a long long.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 0x80000000LL; ++i) {
    value = value * 10 + (text[i] - u'0');
  }
  return static_cast<LONG>(negative ? -value : value);
}

WORD Part(std::u16string_view text, size_t at, size_t count) {
  return static_cast<WORD>(LeadingNumber(text.substr(at, count)));
}

}  // namespace

DATE ParseDownloadTime(std::u16string_view text) {
  // The fixed offsets below rely on this length. The characters between the numbers are not
  // checked, so "2024/05/06T07.08.09" is read too.
  if (text.size() != 19) return 0;
  SYSTEMTIME st = {};
  st.wYear = Part(text, 0, 4);
  st.wMonth = Part(text, 5, 2);
  st.wDay = Part(text, 8, 2);
  st.wHour = Part(text, 11, 2);
  st.wMinute = Part(text, 14, 2);
  st.wSecond = Part(text, 17, 2);
  DATE date = 0;
  // As 0 means failure, midnight of 30 December 1899 counts as no date.
  return SystemTimeToVariantTime(&st, &date) ? date : 0;
}

std::u16string FormatDownloadTime(DATE time) {
  SYSTEMTIME st = {};
  VariantTimeToSystemTime(time, &st);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool ParseUidlLine(std::u16string_view line, UidlLine* out) {
  if (line.empty()) return false;
  const std::vector<std::u16string_view> fields = SplitFields(line);
  if (fields.size() < kFieldCount) return false;
  // The time is converted first because it can still refuse the line; the other members of out are
  // set only on success.
  out->downloadTime = ParseDownloadTime(Trimmed(fields[3]));
  if (out->downloadTime == 0) return false;
  out->serverUser = Trimmed(fields[0]);
  out->uidl = Trimmed(fields[1]);
  out->fileName = Trimmed(fields[2]);
  out->flags = LeadingNumber(Trimmed(fields[4]));
  return true;
}

std::u16string FormatUidlLine(const UidlLine& line) {
  const std::string flags = std::to_string(line.flags);
  std::u16string text;
  text.reserve(256);
  // This order must match the field numbers ParseUidlLine reads: 0 account, 1 UIDL, 2 file, 3
  // time, 4 flags.
  for (const std::u16string* field : {&line.serverUser, &line.uidl, &line.fileName}) {
    text += u'"';
    text += *field;
    text += u"\",";
  }
  text += u'"';
  text += FormatDownloadTime(line.downloadTime);
  text += u"\",";
  text.append(flags.begin(), flags.end());
  text += u"\r\n";
  return text;
}

std::vector<std::u16string_view> SplitUidlLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  // "a\r\nb" gives "a\r" and "b"; an empty text gives no lines.
  for (size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; lf = text.find(u'\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace qp::signin
