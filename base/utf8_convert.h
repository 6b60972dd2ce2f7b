// UTF-8 straight to and from UTF-16 BSTRs, in one pass each way and without
// a UTF-16 string in between; runs of ASCII go a machine word at a time.
// The results are those of the code-page layer's UTF-8 (one U+FFFD for each
// maximal ill-formed subsequence, a lone surrogate written as U+FFFD), and
// every text ends at its first zero.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

// A new BSTR (caller frees); empty text, or text too long for a BSTR,
// gives an empty one; std::bad_alloc when memory runs out.
BSTR Utf8ToBstr(std::string_view text);

// UTF-16 units of the text read as UTF-8.
size_t Utf8ToUtf16Length(std::string_view text);
// Writes those units (the whole view, zeros included) from out on and
// returns the end.
char16_t* WriteUtf8AsUtf16(std::string_view text, char16_t* out);

// Shortest forms only, no surrogates, nothing above U+10FFFF: the text that
// a trip through UTF-16 gives back unchanged.
bool IsWellFormedUtf8(std::string_view text);

// UTF-16 to UTF-8 (a pair of surrogates joined, a lone one as U+FFFD),
// sized exactly in a first pass; the whole view, zeros included.
std::string Utf16ToUtf8Text(std::u16string_view text);

// Appends a code point (not a surrogate) in UTF-8.
void AppendUtf8(char32_t c, std::string& out);

// The text as a trip through UTF-16 gives it back: well-formed UTF-8
// unchanged, each ill-formed subsequence as U+FFFD.
std::string RepairedUtf8(std::string_view text);

// The text, read in a single-byte page (each byte alone), as UTF-8 in out;
// the result of the trip through UTF-16 for text without zeros. False, out
// untouched, for any other page.
bool SingleByteTextToUtf8(std::string_view text, UINT codePage, std::string& out);

// True when every ASCII byte in the page (0 to 0x7F) stands for that same
// character, whatever comes before or after it: UTF-8 and the single-byte
// pages that keep ASCII; stateful and multi-byte pages never count.
bool KeepsAscii(UINT codePage);

// The length of the text's leading run of bytes below 0x80.
size_t AsciiPrefixLength(std::string_view text);
