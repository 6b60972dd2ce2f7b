// UTF-8 without ICU: the replacement rule (one U+FFFD for each maximal
// ill-formed subsequence) is the one Windows applies, and it is short.
#include "platform/sys/codepage_codecs.h"
#include "platform/sys/utf8_lead.h"

namespace qp::sys::detail {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

using LeadRule = qp::sys::Utf8LeadRule;
LeadRule RuleFor(unsigned char b) { return qp::sys::Utf8RuleFor(b); }

void AppendCodePoint(char32_t c, std::u16string* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

std::u16string DecodeUtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    LeadRule rule = RuleFor(b);
    ++i;
    if (rule.trails == 0) {
      out.push_back(kReplacement);
      continue;
    }
    char32_t c = b & (0x3F >> rule.trails);
    int got = 0;
    while (got < rule.trails && i < in.size()) {
      auto t = static_cast<unsigned char>(in[i]);
      unsigned char low = got == 0 ? rule.low : 0x80;
      unsigned char high = got == 0 ? rule.high : 0xBF;
      if (t < low || t > high) break;
      c = (c << 6) | (t & 0x3F);
      ++got;
      ++i;
    }
    // A broken sequence is replaced once; the byte that broke it starts over.
    if (got < rule.trails) {
      out.push_back(kReplacement);
    } else {
      AppendCodePoint(c, &out);
    }
  }
  return out;
}

}  // namespace qp::sys::detail
