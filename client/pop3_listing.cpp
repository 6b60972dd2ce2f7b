/*
 * Turns the text of LIST, UIDL and STAT replies into numbers and strings. A caller first finds
 * where a multi-line body ends, then parses it line by line through one shared walker, and can
 * index the UIDL entries by message number to join them with the LIST entries. No state is kept
 * between calls, but the index holds views into the entries it was built from.
 */
#include "client/pop3_listing.h"

namespace qp::client {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Text made only of blanks gives an empty view. The result points into the argument and lives no
// longer than its bytes.
std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Calls visit(line) for every complete line before the "." line; stops with
// false when visit does.
template <class Visit>
bool ForEachListLine(std::string_view body, Visit visit) {
  size_t start = 0;
  while (start < body.size()) {
    size_t lf = body.find('\n', start);
    if (lf == std::string_view::npos) break;  // bytes after the last LF are not a line
    // The line keeps its LF, so it has at least one byte and front() below is valid even for an
    // empty line.
    std::string_view line = body.substr(start, lf + 1 - start);
    start = lf + 1;
    if (line.front() == '.') break;
    if (!visit(line)) return false;
  }
  return true;
}

// Splits "number<blank>rest"; false without a blank or tab.
bool SplitListLine(std::string_view line, LONG* number, std::string_view* rest) {
  // For "2 200\r\n" the gap is at 1, the number is 2 and the rest is "200", its line break trimmed
  // off.
  size_t gap = line.find_first_of(" \t");
  if (gap == std::string_view::npos) return false;
  *number = ParseClampedNumber(line.substr(0, gap));
  *rest = Trim(line.substr(gap + 1));
  return true;
}

}  // namespace

size_t Pop3MultiLineEnd(std::string_view body, size_t from) {
  if (from == 0 && body.substr(0, 3) == ".\r\n") return 3;
  // The match includes the line break before the dot, so a caller's from must not lie past that
  // break. In "1 120\r\n.\r\n" the match is at 5 and the result is 10, just after the terminator.
  size_t at = body.find("\r\n.\r\n", from);
  return at == std::string_view::npos ? at : at + 5;
}

LONG ParseClampedNumber(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the digits run:
    // 2147483648 returns 2147483647.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<LONG>(value);
}

bool ParsePop3List(std::string_view body, std::vector<Pop3ListEntry>* entries) {
  return ForEachListLine(body, [&](std::string_view line) {
    Pop3ListEntry entry;
    std::string_view rest;
    // Entries from earlier lines stay in the vector when a later line fails, so the caller must
    // not use it after false.
    if (!SplitListLine(line, &entry.number, &rest)) return false;
    entry.size = ParseClampedNumber(rest);
    entries->push_back(entry);
    return true;
  });
}

bool ParsePop3Uidl(std::string_view body, std::vector<Pop3UidlEntry>* entries) {
  return ForEachListLine(body, [&](std::string_view line) {
    Pop3UidlEntry entry;
    std::string_view rest;
    if (!SplitListLine(line, &entry.number, &rest)) return false;
    entry.uidl.assign(rest);
    entries->push_back(std::move(entry));
    return true;
  });
}

Pop3UidlIndex IndexUidls(const std::vector<Pop3UidlEntry>& uidls) {
  Pop3UidlIndex index;
  index.reserve(uidls.size());
  // emplace leaves an existing key alone, which is what makes the first entry win.
  for (const Pop3UidlEntry& entry : uidls) index.emplace(entry.number, entry.uidl);
  return index;
}

std::string UidlForNumber(const Pop3UidlIndex& uidls, LONG number) {
  auto found = uidls.find(number);
  return found == uidls.end() ? std::string() : std::string(found->second);
}

// For "+OK 3 1200" the rest is "3 1200" and the count 3; "+OK 3" fails for want of a second blank.
// The count is written only on success.
bool ParsePop3StatCount(std::string_view reply, LONG* count) {
  size_t gap = reply.find_first_of(" \t");
  if (gap == std::string_view::npos) return false;
  std::string_view rest = Trim(reply.substr(gap));
  if (rest.empty()) return false;
  size_t next = rest.find_first_of(" \t");
  if (next == std::string_view::npos) return false;
  *count = ParseClampedNumber(rest.substr(0, next));
  return true;
}

}  // namespace qp::client
