// libFuzzer target: HTML to text, the tokenizer, the tag finder and the meta
// charset reader on arbitrary bytes.
#include <cstdint>
#include <string>

#include "base/charsets.h"
#include "base/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  HtmlToText(html.c_str());
  TextToHtml(html.c_str());
  GetHtmlMetaCharset(html.c_str());
  std::string tag;
  DWORD start = 0;
  DWORD end = 0;
  FindHtmlTag(html.c_str(), "meta", tag, &start, &end);
  for (const char* p = html.c_str(); NextHtmlToken(p, tag, &start, &end) && end > 0;) p += end;
  return 0;
}
