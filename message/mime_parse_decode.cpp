// A chosen body's bytes to UTF-8 text: transfer decoding as an attachment
// does it, then the part's charset (with the clean-ups some ISO-2022 texts
// need, and both byte orders of UTF-16).
#include <strings.h>

#include <cstring>
#include <string>

#include "base/charsets.h"
#include "base/header_fields.h"
#include "base/string_convert.h"
#include "message/attachment_content.h"
#include "message/mail.h"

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

std::string FromCodePage(const std::string& text, UINT codePage) {
  BSTR wide = StringToBstr(text.c_str(), codePage);
  std::string utf8 = wide ? BstrToString(wide, 65001) : std::string();
  SysFreeString(wide);
  return utf8;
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
  return BstrToString(units.c_str(), 65001);
}

}  // namespace

std::string CMail::DecodePartContent(DWORD offset, DWORD length, const std::string& header, bool detect) const {
  if (!m_Raw || offset >= m_RawLength) return {};
  if (uint64_t{offset} + length > m_RawLength) length = m_RawLength - offset;
  std::string type;
  GetHeaderField(header.c_str(), "Content-Type", type);
  std::string charset;
  GetHeaderParameter(type.c_str(), "charset", charset);
  UINT codePage = m_CodePage;
  if (!charset.empty() && strncasecmp(charset.c_str(), "us-ascii", 8) != 0) {
    if (const UINT named = CharsetToCodePage(charset.c_str())) codePage = named;
  }
  // A zero-terminated copy of the range: nothing reads beyond the part.
  std::string part(RawText() + offset, length);
  // The content decoder drops the line end that belongs to the next boundary
  // line, as attachments do; a range that no boundary line follows (a
  // single-part message, a last part left open) keeps its own last line end.
  const bool boundaryFollows = uint64_t{offset} + length < m_RawLength && RawText()[offset + length] == '-';
  if (!boundaryFollows) part += "\r\n";
  qp::message::OwnedBytes decoded;
  DWORD count = 0;
  if (!qp::message::DecodePartContent(part.c_str(), static_cast<DWORD>(part.size()), m_RemoveDoubleDot, decoded,
                                      count) ||
      !decoded) {
    return {};
  }
  if (codePage == 1200 || codePage == 1201) return FromUtf16(decoded.get(), count, codePage == 1201);
  const char* bytes = reinterpret_cast<const char*>(decoded.get());
  size_t n = count;
  if (strcasecmp(charset.c_str(), "utf-8") == 0 && n >= 4 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    n -= 3;
  }
  std::string text(bytes, n);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  if (IsJapaneseIso2022(codePage)) return FromCodePage(CleanIso2022Jp(text), codePage);
  if (codePage == 50225) return FromCodePage(InsertKoreanShiftIn(text), codePage);
  std::string utf8 = FromCodePage(text, codePage);
  if (detect) {
    const std::string meta = GetHtmlMetaCharset(utf8.c_str());
    const UINT metaCodePage = meta.empty() ? 0 : CharsetToCodePage(meta.c_str());
    if (metaCodePage && metaCodePage != codePage && metaCodePage != 1200 && metaCodePage != 1201) utf8 = FromCodePage(text, metaCodePage);
  }
  return utf8;
}
