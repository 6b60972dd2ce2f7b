// UTF-16LE for the NTLM strings.
#include <cstdint>
#include <string>

#include "platform/ntlm/ntlm_messages.h"

namespace qp::ntlm {
namespace {

// One code point from text at *i; a byte that starts no valid sequence is
// taken as Latin-1.
uint32_t NextCodePoint(const std::string& text, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(*i);
  // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those from 0xF5 up lie past
  // Unicode's end, so they count as single bytes.
  int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
  // The mask keeps the lead's payload bits: E2 82 AC has two extra bytes, so 0x0F leaves 2, and
  // the loop builds 0x20AC.
  uint32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    // A sequence cut short gives up only its lead byte; the bytes after it are read afresh.
    if (*i + k >= text.size() || (byte(*i + k) & 0xC0) != 0x80) {
      extra = 0;
      cp = lead;
      break;
    }
    cp = cp << 6 | (byte(*i + k) & 0x3F);
  }
  if (extra == 0) cp = lead;
  *i += extra + 1;
  return cp;
}

uint32_t Upper(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // Covers Latin-1 letters except 0xF7, the division sign. Letters beyond Latin-1 keep their case.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  return cp;
}

void AppendUnit(std::string* out, uint32_t unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string Utf16Le(const std::string& utf8, bool upper) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextCodePoint(utf8, &i);
    if (upper) cp = Upper(cp);
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 becomes 0xF600, then D83D and DE00.
      cp -= 0x10000;
      AppendUnit(&out, 0xD800 | (cp >> 10));
      AppendUnit(&out, 0xDC00 | (cp & 0x3FF));
    } else {
      AppendUnit(&out, cp);
    }
  }
  return out;
}

}  // namespace qp::ntlm
