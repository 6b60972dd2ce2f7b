/*
 * Trims and replaces in the caller's own string and scans terminated text for a character or a
 * line, in standalone functions that share no state.
 */
#include "base/string_helpers.h"

#include <cctype>
#include <cstring>

namespace {
// strchr finds the terminator too, so a NUL byte belongs to every set.
bool InSet(const char* set, char c) { return std::strchr(set, c) != nullptr; }
}  // namespace

std::string& TrimChars(std::string& text, const char* set) {
  if (!set || !*set) return text;
  size_t start = 0;
  while (start < text.size() && InSet(set, text[start])) ++start;
  text.erase(0, start);
  size_t end = text.size();
  while (end > 0 && InSet(set, text[end - 1])) --end;
  text.erase(end);
  return text;
}

void ReplaceString(std::string& text, const char* find, const char* replacement, bool all) {
  if (!find || !replacement || !*find) return;
  const size_t findLen = std::strlen(find);
  // The result is built aside and text stays intact until the swap, so replacement may point into
  // text.
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t hit = text.find(find, pos, findLen);
    if (hit == std::string::npos) break;
    result.append(text, pos, hit - pos);
    result.append(replacement);
    pos = hit + findLen;
    if (!all) break;
  }
  if (pos < text.size()) result.append(text, pos, std::string::npos);
  text.swap(result);
}

const char* FindUnquotedChar(const char* text, char c) {
  if (!text) return nullptr;
  for (const char* p = text; *p; ++p) {
    // Tested before the quotes, so a search for a quote character finds an opening one. In x";";y
    // the search for ; gives index 4.
    if (*p == c) return p;
    if (*p != '"' && *p != '\'') continue;
    const char* close = std::strchr(p + 1, *p);
    // A stretch that closes on the last character leaves nothing to search.
    if (!close || !close[1]) return nullptr;
    p = close;
  }
  return nullptr;
}

bool ReadLine(const char* text, std::string& line, DWORD* length) {
  const char* lf = text ? std::strchr(text, '\n') : nullptr;
  if (!lf) {
    line.clear();
    return false;
  }
  line.assign(text, static_cast<size_t>(lf - text) + 1);
  if (length) *length = static_cast<DWORD>(line.size());
  return true;
}

int HexCharToNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast keeps bytes above 0x7F from reaching tolower as negative values. F becomes f, and 102
  // - 87 = 15.
  return std::tolower(static_cast<unsigned char>(c)) - 87;
}
