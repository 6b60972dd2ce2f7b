/*
 * Converts between raw bytes and quoted-printable text. Decoding copies plain runs whole and stops
 * at each "=" to treat it as a soft break, a hex escape or, failing both, literal text; encoding
 * goes byte by byte.
 */
#include "base/quoted_printable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/codecs.h"

bool QuotedPrintableDecode(const char* text, BYTE** bytes, DWORD* count, bool removeDoubledDot) {
  return QuotedPrintableDecodeSpan(text, text ? std::strlen(text) : 0, bytes, count, removeDoubledDot);
}

bool QuotedPrintableDecodeSpan(const char* text, size_t length, BYTE** bytes, DWORD* count, bool removeDoubledDot) {
  if (bytes) *bytes = nullptr;
  if (count) *count = 0;
  if (!bytes || !count) return false;
  length = text ? strnlen(text, length) : 0;
  // Decoding never lengthens the text, so its length plus one for the final zero is enough.
  BYTE* buffer = static_cast<BYTE*>(std::malloc(length + 1));
  if (!buffer) return false;
  size_t out = 0;
  size_t i = 0;
  while (i < length) {
    // The text up to the next "=" goes as it stands, in one copy.
    const void* sign = std::memchr(text + i, '=', length - i);
    const size_t plain = sign ? static_cast<size_t>(static_cast<const char*>(sign) - (text + i)) : length - i;
    std::memcpy(buffer + out, text + i, plain);
    out += plain;
    i += plain;
    if (i == length) break;
    // A soft break: the "=" and every CR and LF directly after it vanish, blank lines included, so
    // "a=\r\n\r\nb" gives "ab".
    if (i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      ++i;
      while (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
      if (removeDoubledDot && length - i >= 4 && text[i] == '.' && text[i + 1] == '.') ++i;
      continue;
    }
    if (i + 2 >= length) break;  // "=" or "=x" at the very end is dropped
    const BYTE high = HexDigitValue(text[i + 1]);
    const BYTE low = HexDigitValue(text[i + 2]);
    if (high != 255 && low != 255) {
      buffer[out++] = static_cast<BYTE>(high << 4 | low);
    } else {
      // Not hex: "=zz" is kept as its three characters.
      std::memcpy(buffer + out, text + i, 3);
      out += 3;
    }
    i += 3;
  }
  buffer[out] = 0;
  *bytes = buffer;
  *count = static_cast<DWORD>(out);
  return true;
}

std::string QuotedPrintableEncode(const BYTE* bytes, int count) {
  if (!bytes || count < 1) return {};
  std::string out;
  out.reserve(static_cast<size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    const BYTE b = bytes[i];
    if (b == '=' || b == ';' || b < 32 || b > 126) {
      char escape[4];
      std::snprintf(escape, sizeof(escape), "=%2.2X", b);
      out += escape;
    } else {
      out += static_cast<char>(b);
    }
    // The LF itself has already been written as "=0A", so "a\nb" becomes "a=0A", a soft break and
    // "b"; a final LF gets no break.
    if (b == '\n' && i + 1 < count) out += "=\r\n";
  }
  const size_t end = out.find_last_not_of("\r\n");
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}
