/*
 * Reads values out of JSON text by scanning it, without building a tree. SkipString and SkipNested
 * step over strings and brackets, ForEachItem uses them to cut a list at its top-level commas, and
 * JsonFindMember and JsonSplitArray work on the resulting items. JsonGetValue follows a path by
 * searching each found value for the next key. Malformed input leads to empty or partial results,
 * not to an error.
 */
#include "base/json_scan.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/string_convert.h"
#include "base/string_helpers.h"

namespace {

constexpr char kBlanks[] = " \r\n\t";
constexpr UINT kUtf8 = 65001;

// Turns null into an empty view, so the functions that go through it treat null like empty text.
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// pos must lie just behind the opening quote; the result lies just behind the closing one.
size_t SkipString(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    pos = text.find_first_of("\\\"", pos);
    if (pos == std::string_view::npos) return kJsonNone;
    if (text[pos] == '"') return pos + 1;
    // An escaped backslash must be passed as a pair, or its second half would seem to escape the
    // closing quote. Other escapes need no pairing, as their next character cannot end the string.
    const bool pair = pos + 1 < text.size() && (text[pos + 1] == '"' || text[pos + 1] == '\\');
    pos += pair ? 2 : 1;
  }
  return kJsonNone;
}

// Counting depth gives what nested skips of the same pair would, without
// recursion on deeply nested input.
size_t SkipNested(std::string_view text, char open, char close, size_t pos) {
  // The zero ends the set, since find_first_of reads it as a C string.
  const char stops[] = {open, close, '"', '\0'};
  // The opening bracket lies before pos and is already counted. For "{a{b}c}" from 1, depth goes
  // 2, 1, 0 and the result is 7.
  size_t depth = 1;
  while (pos < text.size()) {
    pos = text.find_first_of(stops, pos);
    if (pos == std::string_view::npos) return kJsonNone;
    const char c = text[pos];
    if (c == '"') {
      // Brackets inside strings must not change the depth.
      pos = SkipString(text, pos + 1);
      if (pos == kJsonNone) return kJsonNone;
    } else if (c == close) {
      if (--depth == 0) return pos + 1;
      ++pos;
    } else {
      ++depth;
      ++pos;
    }
  }
  return kJsonNone;
}

// Calls onItem for each top-level item of a member or element list; stops
// when it returns true. The item text runs through its "," (the last one
// has none). A string or bracket that is not closed makes the rest the
// last item.
template <typename OnItem>
void ForEachItem(std::string_view text, OnItem onItem) {
  // start marks the current item and pos the scan, which runs ahead over strings and brackets.
  // "1,[2,3]" gives "1," and "[2,3]".
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t i = text.find_first_of("\"[{,", pos);
    if (i == std::string_view::npos) break;
    const char c = text[i];
    if (c == ',') {
      if (onItem(text.substr(start, i + 1 - start))) return;
      start = pos = i + 1;
      continue;
    }
    pos = c == '"' ? SkipString(text, i + 1) : SkipNested(text, c, c == '{' ? '}' : ']', i + 1);
    if (pos == kJsonNone) break;
  }
  // After a final comma this passes an empty item, which TrimItem turns down.
  if (start <= text.size()) onItem(text.substr(start));
}

// Trimmed, with one "," at its end removed; false when nothing is left
// after the trim.
bool TrimItem(std::string_view item, std::string* out) {
  *out = std::string(item);
  TrimChars(*out, kBlanks);
  if (out->empty()) return false;
  // A lone comma leaves an empty item that still counts: "[1,,2]" has three elements, but "[1,]"
  // only one.
  if (out->back() == ',') out->pop_back();
  return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Four characters of a \u escape read as strtol reads base 16.
char16_t HexUnit(const char16_t* four) {
  char ascii[5] = {};
  // Non-ASCII characters become "?", where strtol stops, as it does at any character that is not a
  // hex digit: "12G4" gives 0x12.
  for (int i = 0; i < 4; ++i) ascii[i] = four[i] < 0x80 ? static_cast<char>(four[i]) : '?';
  return static_cast<char16_t>(std::strtol(ascii, nullptr, 16) & 0xFFFF);
}

char16_t SimpleEscape(char16_t c) {
  switch (c) {
    case '"': case '/': case '\\': return c;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    // Zero tells JsonUnescape that this is no one-character escape.
    default: return 0;
  }
}

}  // namespace

size_t JsonSkipString(const char* text, size_t pos) { return SkipString(View(text), pos); }

size_t JsonSkipNested(const char* text, char open, char close, size_t pos) {
  return SkipNested(View(text), open, close, pos);
}

// Splits at the first colon outside a string, so "a:b": 1 gives the key a:b. The value keeps its
// surrounding blanks; key and value stay empty when the result is 0.
int JsonSplitMember(const char* member, std::string* key, std::string* value) {
  key->clear();
  value->clear();
  const std::string_view text = View(member);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t i = text.find_first_of("\":", pos);
    if (i == std::string_view::npos) return 0;
    if (text[i] == ':') {
      *key = std::string(text.substr(0, i));
      TrimChars(*key, "\" \t\r\n");
      *value = std::string(text.substr(i + 1));
      return 1;
    }
    pos = SkipString(text, i + 1);
    if (pos == kJsonNone) return 0;
  }
  return 0;
}

std::string JsonFindMember(const char* object, const char* key, bool* found) {
  if (found) *found = false;
  std::string text(View(object));
  TrimChars(text, kBlanks);
  if (text.empty()) return {};
  // The outer braces are optional, so a bare member list works too.
  if (text.front() == '{') text.erase(0, 1);
  if (text.empty()) return {};
  if (text.back() == '}') text.pop_back();
  if (text.empty()) return {};
  const std::string_view wanted = View(key);
  std::string result;
  ForEachItem(text, [&](std::string_view item) {
    std::string member, name, value;
    // An item without a colon is passed over and the search goes on.
    if (!TrimItem(item, &member) || !JsonSplitMember(member.c_str(), &name, &value)) return false;
    if (!EqualsIgnoringAsciiCase(name, wanted)) return false;
    if (found) *found = true;
    result = std::move(value);
    // Stops the walk, so the first of several equal keys wins.
    return true;
  });
  return result;
}

// The path names one key per level, separated by colons: "a:b" on {"a":{"b":5}} first gives
// {"b":5}, then 5. An empty segment makes the result empty.
std::string JsonGetValue(const char* json, const char* path) {
  std::string current(View(json));
  std::string_view rest = View(path);
  while (true) {
    const size_t colon = rest.find(':');
    std::string segment(rest.substr(0, colon));
    TrimChars(segment, kBlanks);
    if (segment.empty()) return {};
    bool found = false;
    std::string value = JsonFindMember(current.c_str(), segment.c_str(), &found);
    TrimChars(value, kBlanks);
    // A missing last key needs no check of found, since its value is already empty.
    if (colon == std::string_view::npos) return value;
    if (!found) return {};
    current = std::move(value);
    rest.remove_prefix(colon + 1);
  }
}

// Values that are not strings come back as their text, so the number 5 gives "5".
std::string JsonGetString(const char* json, const char* path) {
  std::string value = JsonGetValue(json, path);
  TrimChars(value, "\"");
  return JsonUnescape(value.c_str());
}

int32_t JsonGetInt(const char* json, const char* path) {
  const std::string value = JsonGetValue(json, path);
  const char* p = value.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Saturates one past the 32-bit range, then clamps explicitly.
  int64_t magnitude = 0;
  // Reading stops at the first other character: "12.7" gives 12, and text without leading digits
  // gives 0.
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Capping after each digit keeps the next multiplication far from the 64-bit limit, however
    // long the number.
    if (magnitude > int64_t{INT32_MAX} + 1) magnitude = int64_t{INT32_MAX} + 1;
  }
  // The extra one lets -2147483648 through unchanged, while the same digits without the sign clamp
  // to 2147483647.
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return INT32_MAX;
  if (signedValue < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(signedValue);
}

// Elements are added behind what the list already holds; it is not cleared.
void JsonSplitArray(const char* array, std::vector<std::string>* list) {
  std::string text(View(array));
  TrimChars(text, kBlanks);
  if (text.empty()) return;
  if (text.front() == '[') text.erase(0, 1);
  if (text.empty()) return;
  if (text.back() == ']') text.pop_back();
  if (text.empty()) return;
  ForEachItem(text, [&](std::string_view item) {
    std::string element;
    if (TrimItem(item, &element)) list->push_back(std::move(element));
    // False keeps the walk going through all items.
    return false;
  });
}

std::string JsonUnescape(const char* text) {
  if (!text || !*text) return {};
  const std::u16string in = MultiByteToWString(text, kUtf8);
  std::u16string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == in.size()) break;  // a lone backslash at the end is dropped
    const char16_t next = in[i + 1];
    if (const char16_t simple = SimpleEscape(next)) {
      out += simple;
      ++i;
    } else if (next == 'u' && in.size() - (i + 2) >= 4) {
      out += HexUnit(in.data() + i + 2);
      // Together with the loop's own step this passes the six characters of the escape.
      i += 5;
    } else {
      // Unknown escapes, and \u with fewer than four characters left, stay.
      out += c;
    }
  }
  return WStringToMultiByte(out.c_str(), kUtf8);
}
