#include "message/mime_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/charsets.h"
#include "base/html_text.h"
#include "message/attachment_content.h"
#include "message/utf8_text.h"

namespace qp::message {

namespace {

// The length of the well-formed sequence at text[i], 0 for none.
size_t SequenceAt(std::string_view text, size_t i) {
  const auto at = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

bool IsJapaneseIso2022(UINT codePage) { return codePage == 50220 || codePage == 50221 || codePage == 50222; }

// Of two escape sequences that follow each other directly only the second
// one stays: converters stumble over the empty designation.
std::string CleanIso2022Jp(std::string text) {
  static const char* const kEscapes[] = {"\x1b(B", "\x1b(J", "\x1b(I", "\x1b-A",
                                         "\x1b$@", "\x1b$B", "\x1b$(@", "\x1b$(B"};
  const auto match = [&text](size_t at) -> size_t {
    for (const char* escape : kEscapes) {
      const size_t n = std::strlen(escape);
      if (at + n <= text.size() && strncasecmp(text.c_str() + at, escape, n) == 0) return n;
    }
    return 0;
  };
  for (size_t e = text.find('\x1b'); e != std::string::npos && e + 3 < text.size(); e = text.find('\x1b', e)) {
    const size_t k = match(e);
    if (!k) {
      ++e;
      continue;
    }
    if (e + k + 3 >= text.size()) break;
    if (match(e + k)) {
      text.erase(e, k);
      ++e;
    } else {
      e += k;
    }
  }
  return text;
}

// ISO-2022-KR texts whose designator is not followed by a shift get an SI
// behind it.
std::string InsertKoreanShiftIn(const std::string& text) {
  static const char kDesignator[] = "\x1b$)C";
  std::string out;
  size_t from = 0;
  for (size_t d = text.find(kDesignator); d != std::string::npos; d = text.find(kDesignator, from)) {
    const size_t after = d + 4;
    out.append(text, from, after - from);
    from = after;
    if (text.size() - after < 2) return out;
    if (text[after + 1] != '\x0e' && text[after + 1] != '\x0f') out += '\x0f';
  }
  out.append(text, from, std::string::npos);
  return out;
}

// 1200 little-endian, 1201 big-endian; a byte-order mark is skipped and a
// trailing odd byte dropped.
std::string FromUtf16(const BYTE* bytes, size_t count, bool bigEndian) {
  std::u16string units;
  units.reserve(count / 2);
  for (size_t i = 0; i + 1 < count; i += 2) {
    const char16_t unit = bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                    : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
    if (i == 0 && unit == 0xFEFF) continue;
    units += unit;
  }
  return Utf16ToUtf8(units);
}

unsigned PartCodePage(const std::string& charset, unsigned codePage) {
  if (!charset.empty() && strncasecmp(charset.c_str(), "us-ascii", 8) != 0) {
    if (const unsigned named = CharsetToCodePage(charset.c_str())) return named;
  }
  return codePage;
}

// The transfer-decoded bytes of the part. A body keeps every byte of its
// range, the line end before the next boundary line included; the content
// decoder drops one line end at the end (attachments lose the boundary's),
// so one is added for it to drop. A UTF-16 body is the exception: that line
// end is 8-bit text, which read as UTF-16 would end the body with a stray
// character, so there it is dropped.
bool TransferDecoded(std::string_view message, const MimePart& part, bool removeDoubleDot, bool utf16,
                     DecodedBody& decoded) {
  if (part.offset >= message.size()) return false;
  const size_t length = std::min(part.length, message.size() - part.offset);
  const size_t behind = part.offset + length;
  const bool dropLineEnd = utf16 && behind < message.size() && message[behind] == '-';
  return DecodePartRange(message.substr(part.offset, length), dropLineEnd ? "" : "\r\n", removeDoubleDot, decoded);
}

// Well-formed UTF-8 stays as it is: its round trip through UTF-16 gives the
// same bytes.
std::string ToUtf8(std::string& text, unsigned codePage, bool keepText) {
  if (codePage != 65001 || !IsWellFormedUtf8(text)) return CodePageToUtf8(text, codePage);
  return keepText ? text : std::move(text);
}

std::string FromCharset(std::string text, unsigned codePage, bool detect) {
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  if (IsJapaneseIso2022(codePage)) return CodePageToUtf8(CleanIso2022Jp(text), codePage);
  if (codePage == 50225) return CodePageToUtf8(InsertKoreanShiftIn(text), codePage);
  std::string utf8 = ToUtf8(text, codePage, detect);
  if (detect) {
    const std::string meta = GetHtmlMetaCharset(utf8.c_str());
    const unsigned metaCodePage = meta.empty() ? 0 : CharsetToCodePage(meta.c_str());
    if (metaCodePage && metaCodePage != codePage && metaCodePage != 1200 && metaCodePage != 1201) {
      utf8 = CodePageToUtf8(text, metaCodePage);
    }
  }
  return utf8;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = SequenceAt(text, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string TextAsHtml(const std::string& text) {
  const std::string_view upToZero(text.c_str());
  if (!IsWellFormedUtf8(upToZero)) return TextToHtml(text.c_str());
  std::string html;
  html.reserve(upToZero.size() + upToZero.size() / 16);
  for (size_t from = 0; from < upToZero.size();) {
    const size_t special = upToZero.find_first_of("<>\n", from);
    const size_t end = special == std::string_view::npos ? upToZero.size() : special;
    html.append(upToZero, from, end - from);
    if (end == upToZero.size()) break;
    const char c = upToZero[end];
    html += c == '<' ? "&lt;" : c == '>' ? "&gt;" : "\n<br>";
    from = end + 1;
  }
  return html;
}

std::string DecodeBodyText(std::string_view message, const MimePart& part, unsigned codePage,
                           const TextOptions& options) {
  const std::string& charset = part.fields.charset;
  codePage = PartCodePage(charset, codePage);
  DecodedBody decoded;
  const bool utf16 = codePage == 1200 || codePage == 1201;
  if (!TransferDecoded(message, part, options.removeDoubleDot, utf16, decoded)) return {};
  const char* bytes = decoded.bytes.data();
  size_t n = decoded.bytes.size();
  if (utf16) return FromUtf16(reinterpret_cast<const BYTE*>(bytes), n, codePage == 1201);
  if (strcasecmp(charset.c_str(), "utf-8") == 0 && n >= 4 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    n -= 3;
  }
  return FromCharset(std::string(bytes, n), codePage, options.detectHtmlCharset);
}

}  // namespace qp::message
