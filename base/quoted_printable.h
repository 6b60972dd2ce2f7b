// Quoted-printable (RFC 2045) as the message code reads and writes it.
#pragma once

#include <string>

#include "platform/com/types.h"

// Decodes into a new zero-terminated buffer (released with std::free).
// With removeDoubledDot, ".." at the start of a continued line becomes ".".
// A null or empty text gives an empty buffer and 0; false only without memory.
bool QuotedPrintableDecode(const char* text, BYTE** bytes, DWORD* count, bool removeDoubledDot);
// The same over the first length bytes of text (a zero among them ends the
// text there, as it ends the terminated form).
bool QuotedPrintableDecodeSpan(const char* text, size_t length, BYTE** bytes, DWORD* count, bool removeDoubledDot);
// "=", ";" and bytes outside 32-126 as "=XX"; a soft break after each LF.
std::string QuotedPrintableEncode(const BYTE* bytes, int count);
