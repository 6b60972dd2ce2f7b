/*
 * Converts between byte strings and BSTRs. DecodeBody picks the decoder in a fixed order:
 * byte-order mark, UTF-16 charset, then a code page from the table, with UTF-8 as the fallback.
 * The BSTRs returned are new allocations for the caller to free, and null means the allocation
 * failed.
 */
#include "platform/http/http_text.h"

#include <cstdlib>

#include "platform/core/utf8.h"
#include "platform/sys/codepage.h"

namespace qp::http {

namespace {

struct CharsetPage {
  const char* name;
  UINT codePage;
};
constexpr CharsetPage kCharsets[] = {
    {"utf-8", 65001},        {"utf8", 65001},          {"us-ascii", 20127},   {"ascii", 20127},
    {"iso-8859-1", 28591},   {"latin1", 28591},        {"iso-8859-2", 28592}, {"iso-8859-15", 28605},
    {"windows-1250", 1250},  {"windows-1251", 1251},   {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254},  {"windows-1255", 1255},   {"windows-1256", 1256}, {"windows-1257", 1257},
    {"koi8-r", 20866},       {"shift_jis", 932},       {"gb2312", 936},       {"gbk", 936},
    {"big5", 950},           {"euc-kr", 949},          {"euc-jp", 20932},
};

UINT CodePageOf(const std::string& charset) {
  // The comparison is exact and the table is lower case, so the charset must arrive in lower case,
  // as HttpResponse::Charset gives it.
  for (const CharsetPage& entry : kCharsets) {
    // A listed charset whose code page is not available falls back to UTF-8 as well.
    if (charset == entry.name) return qp::sys::IsValidCodePage(entry.codePage) ? entry.codePage : 65001;
  }
  return 65001;
}

BSTR Utf16LeBstr(std::string_view bytes) {
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size() / 2));
  if (!out) return nullptr;
  // The low byte comes first: 41 00 gives U+0041. An odd last byte is dropped, so 5 bytes give 2
  // units, matching the allocation.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out[i / 2] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

BSTR CodePageBstr(std::string_view bytes, UINT codePage) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty input gets its empty string
  // here.
  if (bytes.empty()) return SysAllocStringLen(u"", 0);
  // The 1 GiB limit on a kept body keeps its size within an int.
  int length = static_cast<int>(bytes.size());
  int units = qp::sys::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (out) qp::sys::MultiByteToWideChar(codePage, 0, bytes.data(), length, out, units);
  return out;
}

}  // namespace

std::string Utf8FromBstr(BSTR text) {
  // The length comes from the BSTR, not from a terminator, so an inner NUL is kept.
  return text ? qp::core::Utf8FromUtf16(std::u16string_view(text, SysStringLen(text))) : std::string();
}

BSTR DecodeBody(const std::string& body, const std::string& charset) {
  std::string_view bytes = body;
  // A byte-order mark says more than the header.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return CodePageBstr(bytes.substr(3), 65001);
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16LeBstr(bytes.substr(2));
  if (charset == "utf-16" || charset == "utf-16le") return Utf16LeBstr(bytes);
  return CodePageBstr(bytes, CodePageOf(charset));
}

BSTR Latin1Bstr(std::string_view bytes) {
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size()));
  if (!out) return nullptr;
  // Going through unsigned char keeps byte E9 as U+00E9; a signed char would be widened to FFE9.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

}  // namespace qp::http
