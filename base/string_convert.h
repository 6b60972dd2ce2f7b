// Conversions between 8-bit text in a Windows code page and UTF-16.
// Code page 0 is the ANSI code page; 65001 is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "base/data_allocator.h"
#include "platform/com/oleauto.h"

// New BSTR (caller frees). Null text gives null; code page 0 (and empty
// text) uses the calling thread's ANSI code page. Ends at the first NUL of
// the result; a failed conversion gives an empty BSTR.
BSTR StringToBstr(const char* text, UINT codePage);
// StringToBstr of the text up to its first NUL, for text that is not
// terminated.
BSTR ViewToBstr(std::string_view text, UINT codePage);
// Null or empty BSTR gives empty; code page 0 is the system ANSI code page.
// Reads the BSTR up to its first NUL.
std::string BstrToString(const OLECHAR* text, UINT codePage);

// What BstrToString(StringToBstr(text, codePage), 65001) gives, without the
// BSTR: text (up to its first NUL) in the page, as UTF-8.
std::string CodePageTextToUtf8(std::string_view text, UINT codePage);

// New zero-terminated buffers (never null), released with std::free. Null,
// empty or unconvertible text gives the empty string.
char16_t* MultiByteToWideBuf(const char* text, UINT codePage);
char* WideToMultiByteBuf(const char16_t* text, UINT codePage);

// Resizes the allocator to the UTF-16 length and converts into it; null,
// empty or unconvertible text leaves the allocator untouched.
void MultiByteToUnicodeAllocator(const char* text, UINT codePage, Data::UnicodeAllocator& out);

// Both end at the first NUL; null or empty text gives an empty string.
std::u16string MultiByteToWString(const char* text, UINT codePage);
std::string WStringToMultiByte(const char16_t* text, UINT codePage);
