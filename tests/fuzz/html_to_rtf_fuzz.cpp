// libFuzzer target: HTML to encapsulated RTF on arbitrary bytes; the RTF
// is 7-bit and reads back through RTF to HTML.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "outlook/html_to_rtf.h"
#include "outlook/rtf_to_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string rtf = qp::outlook::HtmlToEncapsulatedRtf(std::string(reinterpret_cast<const char*>(data), size));
  for (const char c : rtf) {
    if (c & 0x80) std::abort();
  }
  qp::outlook::RtfToHtmlConverter converter;
  converter.Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
  return 0;
}
