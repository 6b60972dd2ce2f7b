/*
 * Converts UTF-8 to a new BSTR by decoding one code point at a time and re-encoding it as UTF-16,
 * and views a BSTR without copying it.
 */
#include "platform/xml/xml_bstr.h"

namespace qp::xml {

namespace {

// pugixml hands out well-formed UTF-8; a stray byte still gives U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t* at) {
  auto lead = static_cast<unsigned char>(text[(*at)++]);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && lead < 0xC0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits: E2 82 AC has extra 2, so E2 & 0x0F gives 2 and
  // the loop builds U+20AC.
  char32_t cp = extra ? lead & (0x3F >> extra) : lead;
  for (int k = 0; k < extra; ++k, ++*at) {
    // The offending byte is not consumed, so the next call decodes it as a lead byte.
    if (*at >= text.size() || (static_cast<unsigned char>(text[*at]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[*at]) & 0x3F);
  }
  return cp;
}

}  // namespace

BSTR BstrFromUtf8(std::string_view text) {
  std::u16string utf16;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  utf16.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t cp = NextCodePoint(text, &at);
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here, then the pair D83D DE00.
      cp -= 0x10000;
      utf16.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      utf16.push_back(static_cast<char16_t>(cp));
    }
  }
  return SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
}

std::u16string_view BstrView(BSTR text) {
  if (!text) return {};
  return {text, SysStringLen(text)};
}

}  // namespace qp::xml
