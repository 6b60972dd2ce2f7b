// UTF-16 to UTF-8, the one encoder of the platform. Header-only in the
// lowest layer, so the COM runtime, which cannot link platform/sys, uses
// the same one as the code pages.
#pragma once

#include <string>
#include <string_view>

namespace qp::core {

// One code point, at most U+10FFFF.
inline void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The text appended to out: a surrogate pair joins into one code point, a
// surrogate without its partner becomes U+FFFD. At most three bytes per
// unit, so a caller that reserves that much never sees a reallocation.
inline void AppendUtf8(std::u16string_view in, std::string* out) {
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
}

inline std::string Utf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size() * 3);
  AppendUtf8(in, &out);
  return out;
}

}  // namespace qp::core
