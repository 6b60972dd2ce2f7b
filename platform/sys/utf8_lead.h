// The well-formed UTF-8 sequences by their lead byte, shared by the code-page
// layer and the fast converters above it, which must agree byte for byte.
#pragma once

namespace qp::sys {

// The number of continuation bytes and the allowed range of the first one
// (the later ones are always 0x80-0xBF). 0 trails: no lead.
struct Utf8LeadRule {
  int trails;
  unsigned char low;
  unsigned char high;
};

inline Utf8LeadRule Utf8RuleFor(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace qp::sys
