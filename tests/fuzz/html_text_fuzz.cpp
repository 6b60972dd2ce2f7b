// libFuzzer target: HTML to text, the tokenizer, the tag finder and the meta
// charset reader on arbitrary bytes; the UTF-8 conversions must give what
// their UTF-16 forms give.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/charsets.h"
#include "base/html_text.h"
#include "base/string_convert.h"
#include "base/utf8_convert.h"

namespace {

std::string ThroughUtf16(const std::string& input, std::u16string (*convert)(const char16_t*)) {
  const std::u16string wide = MultiByteToWString(input.c_str(), 65001);
  return WStringToMultiByte(convert(wide.c_str()).c_str(), 65001);
}

bool SameBstr(BSTR a, BSTR b) {
  const bool same = std::u16string_view(a, SysStringLen(a)) == std::u16string_view(b, SysStringLen(b));
  SysFreeString(a);
  SysFreeString(b);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  if (HtmlToText(html.c_str()) != ThroughUtf16(html, HtmlToTextW)) std::abort();
  const std::string asHtml = TextToHtml(html.c_str());
  if (asHtml != ThroughUtf16(html, TextToHtmlW)) std::abort();
  if (!SameBstr(TextToHtmlBstr(html), Utf8ToBstr(asHtml))) std::abort();
  GetHtmlMetaCharset(html.c_str());
  std::string tag;
  DWORD start = 0;
  DWORD end = 0;
  FindHtmlTag(html.c_str(), "meta", tag, &start, &end);
  for (const char* p = html.c_str(); NextHtmlToken(p, tag, &start, &end) && end > 0;) p += end;
  return 0;
}
