// An iterative reader: open groups live on a stack of their own, so a deep
// document costs memory, never call depth.
#include "outlook/rtf_token.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace qp::outlook {
namespace {

bool IsLetter(uint8_t c) { return std::isalpha(c) != 0; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Splits a control word at its first digit into word and parameter. Without a digit both keep
// their defaults, so "b" has an empty word.
void SplitWord(RtfToken& token) {
  const std::string& t = token.data;
  size_t digit = 0;
  while (digit < t.size() && !IsDigit(static_cast<uint8_t>(t[digit]))) ++digit;
  if (digit == t.size()) return;
  size_t wordEnd = digit;
  // A minus counts as a sign only between a letter and the digit: "u-3913" gives word "u" and
  // parameter -3913.
  const bool negative = digit >= 2 && t[digit - 1] == '-' && IsLetter(static_cast<uint8_t>(t[digit - 2]));
  if (negative) --wordEnd;
  token.word = t.substr(0, wordEnd);
  int64_t value = 0;
  // The loop stops once the value reaches the 32-bit limit, so the 64-bit sum cannot overflow
  // however many digits follow; the clamp below then makes it fit.
  for (size_t i = digit; i < t.size() && IsDigit(static_cast<uint8_t>(t[i])) && value < 0x7FFFFFFF; ++i) {
    value = value * 10 + (t[i] - '0');
  }
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  token.parameter = static_cast<int32_t>(negative ? -value : value);
}

// Reads the input in one pass, with pos_ as the shared cursor. A group is built at the back of
// open_ and moves into its parent when its brace closes, or into top_ when it has none.
class Tokenizer {
 public:
  explicit Tokenizer(std::span<const uint8_t> in) : in_(in) {}
  std::vector<RtfToken> Run();

 private:
  bool ParseGroupBody();  // false: the input ended inside the group
  bool FindSpecial(size_t& at) const;
  void AddText(size_t from, size_t to);
  bool ReadControl();
  void Append(RtfToken token);
  void Open();
  void Close();

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  // Its size plus dropped_ is the true nesting depth, including groups that are not kept.
  std::vector<RtfToken> open_;  // the groups being read, outermost first
  size_t dropped_ = 0;          // groups opened beyond the depth cap
  std::vector<RtfToken> top_;
};

// Finds the next brace or control word from pos_ without moving the cursor. Escapes of the form
// \'hh are stepped over, so they stay inside the text run for RtfDecodeText to convert together
// with their neighbours.
bool Tokenizer::FindSpecial(size_t& at) const {
  for (at = pos_; at < in_.size(); ++at) {
    const uint8_t c = in_[at];
    if (c == '{' || c == '}') return true;
    if (c != '\\') continue;
    if (at + 1 < in_.size() && in_[at + 1] == '\'') {
      if (in_.size() - at < 4) return false;  // an escape cut off by the end
      // Three here and one from the loop header pass the four characters of the escape.
      at += 3;
      continue;
    }
    return true;
  }
  return false;
}

void Tokenizer::Append(RtfToken token) {
  // Inside a group beyond the depth cap the token is discarded, while reading goes on so that the
  // braces still balance.
  if (dropped_ == 0 && !open_.empty()) open_.back().children.push_back(std::move(token));
}

void Tokenizer::AddText(size_t from, size_t to) {
  // Line breaks and zero bytes are trimmed at both ends only; blanks stay because they belong to
  // the text.
  auto junk = [](uint8_t c) { return c == '\r' || c == '\n' || c == 0; };
  while (from < to && junk(in_[from])) ++from;
  while (to > from && junk(in_[to - 1])) --to;
  if (from == to) return;
  RtfToken text;
  text.kind = RtfToken::kText;
  text.data.assign(reinterpret_cast<const char*>(in_.data()) + from, to - from);
  Append(std::move(text));
}

void Tokenizer::Open() {
  // Once one group is dropped, the groups nested in it are dropped as well and merely counted.
  if (dropped_ > 0 || open_.size() >= kMaxRtfDepth) {
    ++dropped_;
    return;
  }
  open_.emplace_back();
}

void Tokenizer::Close() {
  // The innermost groups close first, so the count must run down to zero before a kept group may
  // close.
  if (dropped_ > 0) {
    --dropped_;
    return;
  }
  RtfToken done = std::move(open_.back());
  open_.pop_back();
  if (open_.empty()) top_.push_back(std::move(done));
  else open_.back().children.push_back(std::move(done));
}

bool Tokenizer::ReadControl() {
  ++pos_;  // the backslash
  if (pos_ >= in_.size()) return false;
  const uint8_t first = in_[pos_];
  RtfToken token;
  // An escaped backslash or brace is literal text and becomes a text token of its own.
  if (first == '\\' || first == '{' || first == '}') {
    token.kind = RtfToken::kText;
    token.data.assign(1, static_cast<char>(first));
    ++pos_;
    Append(std::move(token));
    return true;
  }
  token.kind = RtfToken::kControl;
  size_t end = pos_;
  if (first == '*' || first == '\'' || first == '~') {
    ++end;  // a control symbol: one character, nothing follows it
  } else {
    while (end < in_.size() && (IsLetter(in_[end]) || IsDigit(in_[end]) || (in_[end] == '-' && end > pos_))) ++end;
  }
  if (end >= in_.size()) return false;
  token.data.assign(reinterpret_cast<const char*>(in_.data()) + pos_, end - pos_);
  pos_ = end;
  for (bool blank = false; pos_ < in_.size(); ++pos_) {
    const uint8_t c = in_[pos_];
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
    // One blank belongs to the control word as its delimiter; a second in a row is content. After
    // "\b" and two blanks, the text starts with the second one.
    if (c == ' ' && blank) break;
    blank = c == ' ';
  }
  SplitWord(token);
  // The bytes behind \binN are taken raw, because a brace or backslash among them is data, not
  // syntax. A count that reaches or passes the end of the input is not honoured, and reading
  // continues as usual.
  const bool bin = StartsNoCase(token.data, "bin") && token.parameter > 0 &&
                   static_cast<size_t>(token.parameter) < in_.size() - pos_;
  // The count is taken before the token is moved away.
  const size_t n = bin ? static_cast<size_t>(token.parameter) : 0;
  Append(std::move(token));
  if (bin) {
    RtfToken data;
    data.kind = RtfToken::kText;
    data.data.assign(reinterpret_cast<const char*>(in_.data()) + pos_, n);
    pos_ += n;
    Append(std::move(data));
  }
  return true;
}

// Reads until the group opened by the caller closes, handling nested groups in the same loop
// instead of calling itself.
bool Tokenizer::ParseGroupBody() {
  const size_t base = open_.size() + dropped_ - 1;  // the depth of the group being read
  while (true) {
    size_t at = 0;
    if (!FindSpecial(at)) return false;
    AddText(pos_, at);
    pos_ = at;
    const uint8_t c = in_[pos_];
    if (c == '{') {
      ++pos_;
      Open();
    } else if (c == '}') {
      ++pos_;
      // This must be worked out before Close changes the depth.
      const bool last = open_.size() + dropped_ - 1 == base;
      Close();
      if (last) return true;
    } else if (!ReadControl()) {
      return false;
    }
  }
}

std::vector<RtfToken> Tokenizer::Run() {
  // Anything between top-level groups is skipped.
  while (pos_ < in_.size()) {
    while (pos_ < in_.size() && in_[pos_] != '{') ++pos_;
    if (pos_ >= in_.size()) break;
    ++pos_;
    open_.emplace_back();
    // Capped groups are wound down first, since Close would otherwise only lower the count and
    // leave the open groups on the stack.
    if (!ParseGroupBody()) {
      while (dropped_ > 0) Close();
      while (!open_.empty()) Close();  // what was read of an unterminated group stays
      break;
    }
  }
  return std::move(top_);
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The views need not end in a zero byte, so the comparison is bounded by the size checked first.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view RtfToken::GetText() const {
  const RtfToken* t = this;
  // Follows first children down to a control word or text, so {\fonttbl ...} answers "fonttbl";
  // this is how groups are recognised by name.
  while (t->kind == kGroup) {
    if (t->children.empty()) return {};
    t = &t->children.front();
  }
  return t->data;
}

const RtfToken* RtfToken::FindChild(std::string_view text) const {
  for (const RtfToken& c : children) {
    if (EqualsNoCase(c.GetText(), text)) return &c;
  }
  return nullptr;
}

// This needs a number in the token: \fs24 matches the word "fs", while a bare \b has no word and
// is matched through IsText.
bool RtfToken::IsWord(std::string_view w) const { return kind == kControl && EqualsNoCase(word, w); }
bool RtfToken::IsText(std::string_view t) const { return kind == kControl && EqualsNoCase(data, t); }

std::vector<RtfToken> TokenizeRtf(std::span<const uint8_t> input) { return Tokenizer(input).Run(); }

}  // namespace qp::outlook
