// Text of RTF runs: code pages, \'hh escapes, \uN units and the fallback
// characters that follow them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp::outlook {

// The code page of a font's \fcharsetN text; 0 when the charset is unknown
// or maps to none.
uint32_t CharsetCodePage(std::string_view charsetText);

// Appends UTF-16 units as UTF-8, pairing surrogates across calls; a unit
// that cannot pair becomes U+FFFD.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  void Unit(uint16_t unit);
  void Flush();  // a pending high surrogate becomes U+FFFD

 private:
  void Code(uint32_t code);
  std::string& out_;
  uint16_t high_ = 0;
};

// A text run as UTF-8: plain stretches and runs of \'hh escapes converted
// from codePage (0: the system ANSI code page). The first `skip` characters
// are dropped, an escape counting as one; *skipped receives how many were.
std::string RtfDecodeText(std::string_view run, uint32_t codePage, size_t skip = 0, size_t* skipped = nullptr);

// Hexadecimal digits as bytes (others ignored); an odd count gives nothing.
std::vector<uint8_t> RtfHexToBytes(std::string_view text);

// Text escaped for HTML: < > & and " as entities.
void AppendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace qp::outlook
