/*
 * Picks the status word by its position in the text. The tag is never compared; it only decides
 * whether the first or the second word counts, so the caller must pass the right line.
 */
#include "client/reply_status.h"

namespace qp::client {
namespace {

constexpr std::string_view kDelimiters = " \t\r\n";

std::string_view Trimmed(std::string_view s) {
  size_t first = s.find_first_not_of(kDelimiters);
  // Nothing but delimiters: substr would throw for npos.
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kDelimiters);
  return s.substr(first, last - first + 1);
}

// The text from start up to the next delimiter (or the end).
std::string_view WordAt(std::string_view text, size_t start) {
  std::string_view rest = text.substr(start);
  return rest.substr(0, rest.find_first_of(kDelimiters));
}

}  // namespace

std::string ReplyStatusWord(bool pop3, const char* tag, std::string_view text) {
  if (text.empty()) return pop3 ? "-ERR" : "BAD";
  if (pop3) {
    std::string_view word = Trimmed(WordAt(text, 0));
    return word.empty() ? "-ERR" : std::string(word);
  }
  size_t delimiter = text.find_first_of(kDelimiters);
  if (delimiter == std::string_view::npos) return "BAD";
  if (tag && *tag) {
    // For "A1 OK done" the delimiter is at 2 and the word read from 3 is "OK". Two blanks after
    // the tag give an empty word and so "BAD".
    std::string_view word = Trimmed(WordAt(text, delimiter + 1));
    return word.empty() ? "BAD" : std::string(word);
  }
  std::string_view word = Trimmed(WordAt(text, 0));
  return word.empty() ? std::string(text) : std::string(word);
}

}  // namespace qp::client
