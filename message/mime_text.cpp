#include "message/mime_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/charsets.h"
#include "base/html_text.h"
#include "base/utf8_convert.h"
#include "message/attachment_content.h"
#include "message/utf8_text.h"

namespace qp::message {

namespace {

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

// Whether FromCharset would give the bytes back as they stand: no zero to
// blank out, and UTF-8 that is well-formed or ASCII in a page that keeps it.
// A meta tag's charset is looked for in a terminated copy, so never here.
bool KeptAsItStands(std::string_view bytes, unsigned codePage, bool detect) {
  if (detect || codePage == 0 || bytes.find('\0') != std::string_view::npos) return false;
  if (codePage == 65001) return IsWellFormedUtf8(bytes);
  return KeepsAscii(codePage) && AsciiPrefixLength(bytes) == bytes.size();
}

// Zeros read as blanks; the bytes are copied only when they hold one.
std::string FromCharset(std::string_view bytes, unsigned codePage, bool detect) {
  std::string blanked;
  if (bytes.find('\0') != std::string_view::npos) {
    blanked.assign(bytes);
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    bytes = blanked;
  }
  if (IsJapaneseIso2022(codePage)) return CodePageToUtf8(CleanIso2022Jp(std::string(bytes)), codePage);
  if (codePage == 50225) return CodePageToUtf8(InsertKoreanShiftIn(std::string(bytes)), codePage);
  // Well-formed UTF-8 comes back as it is.
  std::string utf8 = CodePageToUtf8(bytes, codePage);
  if (detect) {
    const std::string meta = GetHtmlMetaCharset(utf8.c_str());
    const unsigned metaCodePage = meta.empty() ? 0 : CharsetToCodePage(meta.c_str());
    if (metaCodePage && metaCodePage != codePage && metaCodePage != 1200 && metaCodePage != 1201) {
      utf8 = CodePageToUtf8(bytes, metaCodePage);
    }
  }
  return utf8;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) { return ::IsWellFormedUtf8(text); }

std::string TextAsHtml(const std::string& text) { return TextToHtml(text.c_str()); }

BodyText DecodeBodyTextKept(std::string_view message, const MimePart& part, unsigned codePage,
                            const TextOptions& options) {
  const std::string& charset = part.fields.charset;
  codePage = PartCodePage(charset, codePage);
  BodyText text;
  DecodedBody decoded;
  const bool utf16 = codePage == 1200 || codePage == 1201;
  if (!TransferDecoded(message, part, options.removeDoubleDot, utf16, decoded)) return text;
  std::string_view bytes = decoded.bytes;
  if (utf16) {
    text.made = FromUtf16(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), codePage == 1201);
    return text;
  }
  if (strcasecmp(charset.c_str(), "utf-8") == 0 && bytes.size() >= 4 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  }
  if (KeptAsItStands(bytes, codePage, options.detectHtmlCharset)) {
    text.owned = std::move(decoded.owned);
    text.kept = bytes;
    text.isKept = true;
    return text;
  }
  text.made = FromCharset(bytes, codePage, options.detectHtmlCharset);
  return text;
}

std::string DecodeBodyText(std::string_view message, const MimePart& part, unsigned codePage,
                           const TextOptions& options) {
  BodyText text = DecodeBodyTextKept(message, part, codePage, options);
  return text.isKept ? std::string(text.kept) : std::move(text.made);
}

}  // namespace qp::message
