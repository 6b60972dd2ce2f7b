// libFuzzer target: RTF to HTML on arbitrary bytes, in both modes (the
// input as given, and behind a \fromhtml header).
#include <cstdint>
#include <span>
#include <string>

#include "outlook/rtf_to_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qp::outlook::RtfToHtmlConverter native;
  native.Convert(std::span<const uint8_t>(data, size));
  const std::string wrapped = "{\\rtf1\\ansi\\fromhtml1 " + std::string(reinterpret_cast<const char*>(data), size) + "}";
  qp::outlook::RtfToHtmlConverter html;
  html.Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(wrapped.data()), wrapped.size()));
  return 0;
}
