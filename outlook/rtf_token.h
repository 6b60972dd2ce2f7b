// RTF read into a tree of groups, control words and text runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp::outlook {

// Groups nested deeper than this are read (their braces balance) but
// dropped, so no document drives the converter's walks arbitrarily deep.
constexpr size_t kMaxRtfDepth = 200;

struct RtfToken {
  enum Kind { kGroup = 0, kControl = 1, kText = 2 };

  Kind kind = kGroup;
  std::string data;  // a control word's characters after the backslash, or the text
  std::vector<RtfToken> children;
  // A control word's letters before its number ("fs" of "fs24"; empty when
  // it has no number) and the number, which may be negative ("u-3913").
  std::string word;
  int32_t parameter = 0;

  // A control word's or text's data; a group's is its first child's.
  std::string_view GetText() const;
  // The first child whose text equals text (no case), or null.
  const RtfToken* FindChild(std::string_view text) const;
  bool IsWord(std::string_view w) const;  // a control word with this word
  bool IsText(std::string_view t) const;  // a control word with this whole text
};

// The top-level groups of the input; an unterminated group ends the reading
// and keeps what was read.
std::vector<RtfToken> TokenizeRtf(std::span<const uint8_t> input);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsNoCase(std::string_view text, std::string_view prefix);

}  // namespace qp::outlook
