// Small helpers on 8-bit strings.
#pragma once

#include <string>

#include "platform/com/types.h"

// Strips leading, then trailing, characters of the set; a NUL byte in the
// string belongs to every set. Null or empty set: unchanged.
std::string& TrimChars(std::string& text, const char* set);

// Replaces the first (or, with all, every) occurrence of find, never
// searching inside inserted text. Null find, null replacement or empty
// find: unchanged.
void ReplaceString(std::string& text, const char* find, const char* replacement, bool all);

// First occurrence of c outside single- or double-quoted stretches; null
// when none (or when a quote never closes).
const char* FindUnquotedChar(const char* text, char c);
inline char* FindUnquotedChar(char* text, char c) {
  return const_cast<char*>(FindUnquotedChar(static_cast<const char*>(text), c));
}

// The text up to and including its first LF, with its length; false (line
// empty, length untouched) when there is no LF.
bool ReadLine(const char* text, std::string& line, DWORD* length = nullptr);

// Digit value, or the lower-case code minus 87 (a-f give 10-15); no checks.
int HexCharToNibble(char c);
