/*
 * Decodes hexadecimal digits, and builds %XX unescaping on top of them, with 255 marking a bad
 * digit and 0 a bad pair.
 */
#include "base/codecs.h"

#include <cstring>

BYTE HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<BYTE>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<BYTE>(c - 'a' + 10);
  return 255;
}

BYTE HexPairToByte(char high, char low) {
  const BYTE h = HexDigitValue(high);
  const BYTE l = HexDigitValue(low);
  // A real "00" gives 0 as well; PercentDecode relies on this to treat both cases alike.
  if (h == 255 || l == 255) return 0;
  return static_cast<BYTE>(h << 4 | l);
}

std::string PercentDecode(const char* text) {
  if (!text || !*text) return {};
  const size_t length = std::strlen(text);
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%41" the "%" is at 1 and 1 + 2 < 4, so it decodes
    // to "aA".
    const BYTE b = i + 2 < length ? HexPairToByte(text[i + 1], text[i + 2]) : 0;
    if (b == 0) {
      out.append(text + i, length - i);
      break;
    }
    out += static_cast<char>(b);
    i += 2;
  }
  return out;
}
