/*
 * Cuts text from a mail server into pieces, keeping nothing between calls. The splitter walks the
 * text once with a small state record: outside a group it looks for openers and separators, inside
 * one only for that group's own two brackets. The literal check and the name and address parser
 * work independently of it.
 */
#include "client/reply_lines.h"

#include <cstring>

#include "base/header_words.h"
#include "base/string_helpers.h"

namespace qp::client {
namespace {

// strchr also finds the NUL that ends the set, so without the first test '\0' would belong to
// every set.
bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

void AddToken(std::vector<std::string>& tokens, const char* begin, const char* end, const char* separators) {
  std::string token(begin, end);
  TrimChars(token, " \r\n\t");
  TrimChars(token, separators);
  if (!token.empty()) tokens.push_back(std::move(token));
}

// The state of one scan: the current token's start and the open group.
struct Scan {
  const char* tokenStart;
  bool inGroup = false;
  char opener = 0;
  char closer = 0;
  int depth = 0;
};

}  // namespace

void SplitBracketed(const char* text, std::vector<std::string>& tokens, const char* openers,
                    const char* closers, const char* separators) {
  tokens.clear();
  if (!text || !*text) return;
  if (!openers) openers = "";
  if (!closers) closers = "";
  if (!separators) separators = "";
  Scan scan{text};
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (!scan.inGroup) {
      if (In(openers, c)) {
        size_t at = static_cast<size_t>(std::strchr(openers, c) - openers);
        scan.inGroup = true;
        scan.opener = c;
        // An opener with no partner closes itself: with two openers and one closer, the second
        // opener is at 1, not below 1.
        scan.closer = at < std::strlen(closers) ? closers[at] : c;
        scan.depth = 1;
      } else if (In(separators, c)) {
        AddToken(tokens, scan.tokenStart, p, separators);
        scan.tokenStart = p + 1;
      }
      continue;
    }
    // Tested before the opener, so that a quote, which is both, ends its group instead of nesting
    // deeper.
    if (c == scan.closer) {
      --scan.depth;
    } else if (c == scan.opener) {
      ++scan.depth;
    } else {
      continue;
    }
    if (scan.depth < 1 && (p[1] == '\0' || In(separators, p[1]))) {
      AddToken(tokens, scan.tokenStart, p + 1, separators);
      // The next token starts behind the separator; at the end of the text p + 2 would point past
      // the NUL.
      scan = Scan{p[1] ? p + 2 : p + 1};
      if (!p[1]) return;
      ++p;  // the separator after the group
    }
  }
  AddToken(tokens, scan.tokenStart, scan.tokenStart + std::strlen(scan.tokenStart), separators);
}

bool HasLiteralMarker(const std::string& line, LONG* position) {
  size_t open = line.rfind('{');
  if (open == std::string::npos) return false;
  // The digits must be there: "{}" gives 0 + 2 >= 2 and fails. CR LF must already be off the line.
  if (line.empty() || line.back() != '}' || open + 2 >= line.size()) return false;
  for (size_t i = open + 1; i + 1 < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  if (position) *position = static_cast<LONG>(open);
  return true;
}

void ParseNameAddress(const char* text, std::string& name, std::string& address, UINT codePage) {
  name.clear();
  address.clear();
  if (!text) return;
  std::string rawName;
  if (const char* angle = std::strchr(text, '<')) {
    rawName.assign(text, angle);
    address = angle;
  } else {
    address = text;
  }
  TrimChars(rawName, " \"<>");
  if (rawName.size() > 1 && rawName[0] == '\\' && rawName[1] == '"') TrimChars(rawName, " \"\\");
  TrimChars(address, " \"<>");
  DecodeHeaderWords(rawName.c_str(), name, codePage);
}

}  // namespace qp::client
