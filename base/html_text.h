// Plain text to minimal HTML and HTML to readable text, with the HTML
// tokenizer and tag finder that the charset detection and RTF writer use.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"
#include "platform/com/types.h"

// UTF-8 in and out, with the results of the UTF-16 forms below for the text
// as UTF-16 (each ill-formed sequence as U+FFFD), written back as UTF-8.
std::string TextToHtml(const char* text);
std::string HtmlToText(const char* html);
// The same on the view up to its first zero.
std::string TextToHtml(std::string_view text);
std::string HtmlToText(std::string_view html);
// What Utf8ToBstr(TextToHtml(text)) gives, up to text's first zero, written
// straight into the new BSTR; std::bad_alloc when memory runs out.
BSTR TextToHtmlBstr(std::string_view text);

// ">" and "<" escaped, "<br>" after every LF. Null or empty: empty.
std::u16string TextToHtmlW(const char16_t* text);
// Tags stripped, references decoded, lines ended with CR LF.
std::u16string HtmlToTextW(const char16_t* html);

std::u16string StripHtmlTags(const char16_t* html);
// CR LF line ends; a run of empty lines keeps at most two.
std::u16string NormalizeTextLines(const std::u16string& text);

// The next comment, tag or text run after leading white space, with its
// offsets from text. False (token empty) when none is complete.
bool NextHtmlTokenW(const char16_t* text, std::u16string& token, DWORD& start, DWORD& end);
// The same on bytes; 1 or 0. The offsets may be null.
int NextHtmlToken(const char* text, std::string& token, DWORD* start, DWORD* end);

// First c outside single- or double-quoted stretches; null when none.
const char16_t* FindUnquotedCharW(const char16_t* text, char16_t c);
// UTF-16 ReplaceString: first or every occurrence, never inside inserted text.
void ReplaceStringW(const char16_t* find, const char16_t* replacement, std::u16string& target,
                    bool all);

// The first tag "<name" (any case) followed by white space, ">" or "/>";
// 1 with the whole tag, 0 when the first candidate is not such a tag.
int FindHtmlTag(const char* text, const char* name, std::string& tag, DWORD* start, DWORD* end);
