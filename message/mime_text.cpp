#include "message/mime_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/charsets.h"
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
                     OwnedBytes& decoded, DWORD& count) {
  if (part.offset >= message.size()) return false;
  const size_t length = std::min(part.length, message.size() - part.offset);
  // A zero-terminated copy of the range: the decoders read terminated text.
  std::string range(message.substr(part.offset, length));
  const size_t behind = part.offset + length;
  if (!utf16 || behind >= message.size() || message[behind] != '-') range += "\r\n";
  return DecodePartContent(range.c_str(), static_cast<DWORD>(range.size()), removeDoubleDot, decoded, count) &&
         decoded;
}

std::string FromCharset(std::string text, unsigned codePage, bool detect) {
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  if (IsJapaneseIso2022(codePage)) return CodePageToUtf8(CleanIso2022Jp(text), codePage);
  if (codePage == 50225) return CodePageToUtf8(InsertKoreanShiftIn(text), codePage);
  std::string utf8 = CodePageToUtf8(text, codePage);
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

std::string DecodeBodyText(std::string_view message, const MimePart& part, unsigned codePage,
                           const TextOptions& options) {
  const std::string& charset = part.fields.charset;
  codePage = PartCodePage(charset, codePage);
  OwnedBytes decoded;
  DWORD count = 0;
  const bool utf16 = codePage == 1200 || codePage == 1201;
  if (!TransferDecoded(message, part, options.removeDoubleDot, utf16, decoded, count)) return {};
  if (utf16) return FromUtf16(decoded.get(), count, codePage == 1201);
  const char* bytes = reinterpret_cast<const char*>(decoded.get());
  size_t n = count;
  if (strcasecmp(charset.c_str(), "utf-8") == 0 && n >= 4 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    n -= 3;
  }
  return FromCharset(std::string(bytes, n), codePage, options.detectHtmlCharset);
}

}  // namespace qp::message
