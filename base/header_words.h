// RFC 2047 encoded words and RFC 2231 extended parameter values.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

// Decodes a header value into UTF-8: folding line breaks are removed (the
// blank or TAB after them stays), encoded words are decoded from their
// charset, and the text between them is converted from codePage. The code
// page of the last word's charset goes to *lastCodePage (0 when none).
void DecodeHeaderWords(const char* text, std::string& result, UINT codePage,
                       UINT* lastCodePage = nullptr);
// CharsetToCodePage, through a per-thread memo of the last few labels: a
// message names the same one or two charsets over and over, and the table is
// read row by row.
UINT CharsetToCodePageCached(const char* charset);
// DecodeHeaderWords of the view up to its first zero byte, into a new text;
// text with neither "=?" nor CR in it is only converted from codePage.
std::string DecodeHeaderWordsOf(std::string_view text, UINT codePage, UINT* lastCodePage = nullptr);
// The text with the CR LF of each folding removed (the blank or TAB after it
// stays), as DecodeHeaderWords reads it before it looks for words.
std::string UnfoldHeaderText(const char* text);
// The text itself when it is short and plain; otherwise base64 encoded words
// of at most 75 characters, folded with CR LF and a blank. The text is
// already in the charset's bytes. Null text or charset, or empty text: empty.
std::string EncodeHeaderWord(const char* text, const char* charset);
// Decodes "charset'language'%XX..." into UTF-8 (codePage when the charset
// part is empty); a value without an apostrophe is only %-decoded.
void DecodeRfc2231Value(const char* value, std::string& result, UINT codePage);
