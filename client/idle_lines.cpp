// The untagged lines of a running IDLE.
#include "client/idle_lines.h"

#include <limits>

namespace qp::client {
namespace {

constexpr std::string_view kTrimmed = " \r\n\t";
constexpr std::string_view kBlanks = " \t";

// The result is a view into the same memory, not a copy; a line of nothing but blanks gives an
// empty view.
std::string_view Trim(std::string_view line) {
  size_t first = line.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  size_t last = line.find_last_not_of(kTrimmed);
  return line.substr(first, last - first + 1);
}

// Folds only a to z by subtracting 32 ('a', 97, becomes 'A', 65), so the locale plays no part and
// all other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// ASCII case ignored.
bool Contains(std::string_view line, std::string_view word) {
  if (word.size() > line.size()) return false;
  for (size_t i = 0; i + word.size() <= line.size(); ++i)
    if (EqualNoCase(line.substr(i, word.size()), word)) return true;
  return false;
}

// The decimal number between the first and the second blank; false when
// there is no second blank or no number there.
bool SecondWordNumber(std::string_view line, LONG* value) {
  size_t first = line.find_first_of(kBlanks);
  // Without a first blank, first is npos and first + 1 wraps round to 0. This search then finds
  // nothing either, so the one test below covers both cases.
  size_t second = line.find_first_of(kBlanks, first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view word = Trim(line.substr(first + 1, second - first - 1));
  if (word.empty()) return false;
  long long n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Tested after every digit, so n cannot overflow however long the word is. With a 32-bit LONG,
    // 2147483648 is refused at its tenth digit.
    if (n > std::numeric_limits<LONG>::max()) return false;
  }
  *value = static_cast<LONG>(n);
  return true;
}

}  // namespace

IdleScan ScanIdleLines(std::string_view text, std::string_view tag, LONG* exists) {
  IdleScan scan;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // When no newline is left, end is npos and the rest of the text is taken as the last line.
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t blank = line.find_first_of(kBlanks);
    if (blank == std::string_view::npos) continue;
    // Any line starting with the tag ends the scan, whatever its status word; judging that is left
    // to the caller. An empty tag matches no line.
    if (!tag.empty() && EqualNoCase(line.substr(0, blank), tag)) {
      scan.completed = true;
      // Points into the caller's text, so that buffer must outlive the result.
      scan.completion = line;
      break;
    }
    // Stops at zero, so surplus expunge lines cannot make the count negative.
    if (Contains(line, "EXPUNG") && *exists > 0) --*exists;
    LONG count = 0;
    if (Contains(line, "EXISTS") && SecondWordNumber(line, &count)) {
      // The earlier decrement matters here. With 5 kept, an EXPUNGE makes it 4, and "* 5 EXISTS"
      // is then above it and means new mail; without the decrement 5 > 5 would miss it.
      if (count > *exists) scan.newMail = true;
      *exists = count;
    }
  }
  return scan;
}

}  // namespace qp::client
