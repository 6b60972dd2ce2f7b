/*
 * Turns plain text into HTML by escaping angle brackets and marking line ends, and HTML into plain
 * text in three passes: Strip drops the markup, the entity decoder resolves references, and
 * NormalizeLines settles the line ends. The order of the passes matters: because decoding follows
 * stripping, an escaped "&lt;b&gt;" ends up as visible text and is not taken for a tag. The
 * scanning code is templated on the character type, so the byte and UTF-16 entry points share one
 * tokenizer. The entity table must be filled before decoding, which both HTML-to-text functions do
 * themselves.
 */
#include "base/html_text.h"

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/html_entities.h"
#include "base/utf8_convert.h"

namespace {

template <typename Char>
size_t Length(const Char* text) {
  return std::char_traits<Char>::length(text);
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
template <typename Char>
Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// True when text begins with the ASCII pattern, compared without regard to case.
template <typename Char>
bool StartsWithNoCase(std::basic_string_view<Char> text, const char* pattern) {
  const size_t n = std::strlen(pattern);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(text[i]) != static_cast<Char>(LowerAscii(pattern[i]))) return false;
  }
  return true;
}

// Form feed and vertical tab do not count, so they start or continue a text run.
template <typename Char>
bool IsHtmlSpace(Char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

template <typename Char>
void AppendCrLf(std::basic_string<Char>& result) {
  result += Char('\r');
  result += Char('\n');
}

constexpr size_t kNone = std::string_view::npos;

template <typename Char>
size_t FindQuoteOr(std::basic_string_view<Char> text, size_t i, Char wanted) {
  while (i < text.size() && text[i] != '\'' && text[i] != '"' && text[i] != wanted) ++i;
  return i < text.size() ? i : kNone;
}

// The first wanted outside quoted stretches. A quote that closes on the
// text's last character, or never, hides everything behind it.
template <typename Char>
size_t FindUnquoted(std::basic_string_view<Char> text, Char wanted) {
  // With ">" wanted in <a b=">">, the quote at 5 closes at 7, the scan resumes at 8 and returns 8;
  // the ">" at 6 is passed over.
  for (size_t hit = FindQuoteOr(text, 0, wanted); hit != kNone;) {
    // Tested before the quote handling, so a wanted character that is itself a quote can be found.
    if (text[hit] == wanted) return hit;
    if (hit + 1 == text.size()) return kNone;
    size_t close = hit + 1;
    while (close < text.size() && text[close] != text[hit]) ++close;
    if (close + 1 >= text.size()) return kNone;
    hit = FindQuoteOr(text, close + 1, wanted);
  }
  return kNone;
}

// The next comment, tag or text run of text (which holds no zero), as a
// view into it.
template <typename Char>
bool NextToken(std::basic_string_view<Char> text, std::basic_string_view<Char>& token, size_t& start,
               size_t& end) {
  using View = std::basic_string_view<Char>;
  token = {};
  size_t p = 0;
  while (p < text.size() && IsHtmlSpace(text[p])) ++p;
  // White space with nothing behind it is no token; Strip therefore drops it at the end of the
  // text.
  if (p == text.size()) return false;
  const View rest = text.substr(p);
  size_t length;
  // Comments come before the general tag case because quotes and ">" inside them must not decide
  // where they end.
  if (StartsWithNoCase(rest, "<!--")) {
    static constexpr Char kClose[] = {'-', '-', '>', 0};
    // The search starts at the "<", so the dashes of the opening may serve the end too: "<!-->"
    // matches at 2 and is a whole comment of length 5.
    const size_t at = rest.find(kClose);
    if (at == View::npos) return false;
    length = at + 3;
  } else if (rest[0] != '<') {
    // The run stops before the next "<" or, when find gives npos, at the end of the text. White
    // space at its end stays in it.
    length = std::min(rest.find(Char('<')), rest.size());
  } else {
    const size_t gt = FindUnquoted(rest, Char('>'));
    if (gt == kNone) return false;
    length = gt + 1;
  }
  token = rest.substr(0, length);
  // start equals the number of white-space characters skipped and end is one past the token, both
  // relative to text; a caller scanning on must add its own position.
  start = p;
  end = p + length;
  return true;
}

// On failure the token is empty but start and end keep their old values, which lets NextHtmlToken
// leave its caller's offsets alone.
template <typename Char>
bool NextTokenCopy(const Char* text, std::basic_string<Char>& token, DWORD& start, DWORD& end) {
  token.clear();
  if (!text) return false;
  std::basic_string_view<Char> view;
  size_t s = 0;
  size_t e = 0;
  if (!NextToken(std::basic_string_view<Char>(text), view, s, e)) return false;
  token.assign(view);
  start = static_cast<DWORD>(s);
  end = static_cast<DWORD>(e);
  return true;
}

// Elements whose content never reaches the text, with the tag that ends them.
struct SkippedElement {
  const char* open;
  const char* close;
};
// Each pattern is compared with the beginning of a token, so attributes after the name do not
// matter.
constexpr SkippedElement kSkipped[] = {
    {"<script", "</script"}, {"<object", "</object"}, {"<style", "</style"}};

// Where the closing tag of a skipped element starts, searched in the raw
// text so that a "<" inside a script cannot swallow it.
template <typename Char>
size_t FindClosingTag(std::basic_string_view<Char> html, size_t from, const char* close) {
  static constexpr Char kOpen[] = {'<', '/', 0};
  // Every "</" is tried in turn; one that belongs to another tag only moves the search on by a
  // character.
  for (size_t at = html.find(kOpen, from); at != kNone; at = html.find(kOpen, at + 1)) {
    if (StartsWithNoCase(html.substr(at), close)) return at;
  }
  return kNone;
}

// Closing tags and breaks add a line end each time, opening blocks only when the result is not
// already at a line start. "a<div>b</div>" thus gives "a", CR LF, "b", CR LF. The patterns are
// prefixes, so "<br" covers "<br/>" as well.
template <typename Char>
void AppendLineBreaks(std::basic_string_view<Char> token, std::basic_string<Char>& result) {
  for (const char* always : {"<br", "</tr>", "</p>", "</div>", "<hr"}) {
    if (StartsWithNoCase(token, always)) {
      AppendCrLf(result);
      return;
    }
  }
  for (const char* block : {"<div", "<p", "<table"}) {
    if (StartsWithNoCase(token, block)) {
      if (!result.empty() && result.back() != '\n') AppendCrLf(result);
      return;
    }
  }
}

// A text run keeps one blank for the white space the tokenizer skipped
// before it, so "Hello</b> world" does not glue its words.
template <typename Char>
void AppendTextRun(std::basic_string_view<Char> run, bool spaceBefore, std::basic_string<Char>& result) {
  // No blank is added at the start of the result or after white space, so blanks do not double
  // where the previous run ended with one.
  if (spaceBefore && !result.empty() && !IsHtmlSpace(result.back())) result += Char(' ');
  result += run;
}

// Gives a pointer into kSkipped, or null for a token whose content is kept.
const SkippedElement* SkippedBy(auto token) {
  const SkippedElement* skipped = nullptr;
  for (const SkippedElement& element : kSkipped) {
    if (StartsWithNoCase(token, element.open)) skipped = &element;
  }
  return skipped;
}

// Walks the text token by token; pos is the absolute position of the next one, while NextToken's
// offsets count from the substring it was given.
template <typename Char>
std::basic_string<Char> Strip(std::basic_string_view<Char> text) {
  std::basic_string<Char> result;
  // The result cannot outgrow the text: a CR LF replaces a tag of at least three characters, and
  // an added blank replaces skipped white space.
  result.reserve(text.size());
  size_t pos = 0;
  std::basic_string_view<Char> token;
  while (pos < text.size()) {
    size_t start = 0;
    size_t end = 0;
    if (!NextToken(text.substr(pos), token, start, end)) {
      // A "<" that never closes is text, not the start of a lost tag; an
      // unterminated comment still hides the rest.
      size_t at = pos;
      while (at < text.size() && IsHtmlSpace(text[at])) ++at;
      // In "a < b" the run "a " is taken first, then "< b" has no ">" and is appended as it
      // stands, giving "a < b" again.
      if (at < text.size() && !StartsWithNoCase(text.substr(at), "<!--")) {
        AppendTextRun(text.substr(at), at > pos, result);
      }
      break;
    }
    // Saved now because start is reused when a skipped element's closing tag is read.
    const bool spaceBefore = start > 0;
    pos += end;
    if (const SkippedElement* skipped = SkippedBy(token)) {
      const size_t close = FindClosingTag(text, pos, skipped->close);
      // Without a complete closing tag, everything from the skipped element on is dropped.
      if (close == kNone || !NextToken(text.substr(close), token, start, end)) break;
      // end counts from close here, not from pos. Neither the content nor the two tags add
      // anything to the result.
      pos = close + end;
      continue;
    }
    if (token[0] != '<') AppendTextRun(token, spaceBefore, result);
    // Text runs may pass through here as well: they never begin with "<", so no pattern matches
    // them.
    AppendLineBreaks(token, result);
  }
  return result;
}

// "a", four LFs and "b" give "a" with its line end, two empty lines, then "b": the third empty
// line finds the counter at 2 and adds nothing. A line of blanks is not empty and resets the
// counter.
template <typename Char>
std::basic_string<Char> NormalizeLines(std::basic_string_view<Char> text) {
  std::basic_string<Char> result;
  if (text.empty()) return result;
  result.reserve(text.size() + 1);
  int emptyLines = 0;
  size_t pos = 0;
  for (size_t lf = text.find(Char('\n')); lf != kNone; lf = text.find(Char('\n'), pos)) {
    std::basic_string_view<Char> line = text.substr(pos, lf - pos);
    // Takes off one CR so that LF and CR LF input end up alike; a CR elsewhere in the line stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      result += line;
      AppendCrLf(result);
      emptyLines = 0;
    } else {
      if (emptyLines < 2) AppendCrLf(result);
      ++emptyLines;
    }
    pos = lf + 1;
  }
  // The rest after the last LF is copied without a line end of its own.
  result += text.substr(pos);
  return result;
}

// The text as its trip through UTF-16 gives it back, up to its first zero;
// repaired holds it when it had to be mended. Empty beyond what the
// code-page layer converts.
std::string_view AsUtf8(std::string_view view, std::string& repaired) {
  view = view.substr(0, view.find('\0'));
  if (view.size() > INT32_MAX) return {};
  if (IsWellFormedUtf8(view)) return view;
  repaired = RepairedUtf8(view);
  // The returned view points into the caller's string, which must outlive it; in the well-formed
  // case it points into the input instead.
  return repaired;
}

// The text's "<", ">" and line feeds and what each becomes.
bool IsHtmlSpecial(char c) { return c == '<' || c == '>' || c == '\n'; }
// Whatever is not "<" or ">" gets the line-feed form, so call it only for characters that
// IsHtmlSpecial accepts.
const char* HtmlFor(char c) { return c == '<' ? "&lt;" : c == '>' ? "&gt;" : "\n<br>"; }

// The next of them from from on; the size when none (find_first_of would
// look each byte up in the set with a call of its own).
size_t NextHtmlSpecial(std::string_view text, size_t from) {
  while (from < text.size() && !IsHtmlSpecial(text[from])) ++from;
  return from;
}

}  // namespace

std::string TextToHtml(const char* text) { return TextToHtml(std::string_view(text ? text : "")); }

std::string TextToHtml(std::string_view text) {
  std::string repaired;
  const std::string_view utf8 = AsUtf8(text, repaired);
  std::string html;
  html.reserve(utf8.size() + utf8.size() / 16);
  for (size_t from = 0; from < utf8.size();) {
    // A byte scan is enough: in UTF-8 these ASCII values never occur inside a multi-byte
    // character.
    const size_t end = NextHtmlSpecial(utf8, from);
    html.append(utf8, from, end - from);
    if (end == utf8.size()) break;
    html += HtmlFor(utf8[end]);
    from = end + 1;
  }
  return html;
}

// Measures first and then writes, so the BSTR is allocated once at its exact length. The caller
// owns it.
BSTR TextToHtmlBstr(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (!IsWellFormedUtf8(text)) return Utf8ToBstr(TextToHtml(text));
  size_t added = 0;
  // A line feed grows from 1 unit to 5 and an angle bracket from 1 to 4. "a<b" plus a line feed
  // has 4 units and 7 added, 11 in all.
  for (const char c : text) added += c == '\n' ? 4 : c == '<' || c == '>' ? 3 : 0;
  // Beyond what a BSTR of the HTML could take, Utf8ToBstr's empty one.
  if (text.size() + added > INT32_MAX) return Utf8ToBstr({});
  const size_t units = Utf8ToUtf16Length(text) + added;
  // With a null source the buffer is only allocated; the loop below must fill exactly units
  // characters.
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!out) throw std::bad_alloc();
  char16_t* p = out;
  for (size_t from = 0; from < text.size();) {
    const size_t end = NextHtmlSpecial(text, from);
    p = WriteUtf8AsUtf16(text.substr(from, end - from), p);
    if (end == text.size()) break;
    for (const char* h = HtmlFor(text[end]); *h; ++h) *p++ = static_cast<unsigned char>(*h);
    from = end + 1;
  }
  return out;
}

std::string HtmlToText(const char* html) { return HtmlToText(std::string_view(html ? html : "")); }

std::string HtmlToText(std::string_view html) {
  std::string repaired;
  const std::string_view utf8 = AsUtf8(html, repaired);
  if (utf8.empty()) return {};
  InitHtmlEntityTable();
  const std::string decoded = DecodeHtmlEntitiesUtf8(Strip(utf8));
  return NormalizeLines(std::string_view(decoded));
}

std::u16string TextToHtmlW(const char16_t* text) {
  if (!text || !*text) return {};
  std::u16string html(text);
  ReplaceStringW(u">", u"&gt;", html, true);
  ReplaceStringW(u"<", u"&lt;", html, true);
  // Must come last: the brackets of an inserted "<br>" would otherwise be escaped by the other two
  // replacements.
  ReplaceStringW(u"\n", u"\n<br>", html, true);
  return html;
}

std::u16string HtmlToTextW(const char16_t* html) {
  InitHtmlEntityTable();
  return NormalizeTextLines(DecodeHtmlEntities(StripHtmlTags(html)));
}

std::u16string StripHtmlTags(const char16_t* html) {
  if (!html || !*html) return {};
  return Strip(std::u16string_view(html));
}

std::u16string NormalizeTextLines(const std::u16string& text) { return NormalizeLines(std::u16string_view(text)); }

bool NextHtmlTokenW(const char16_t* text, std::u16string& token, DWORD& start, DWORD& end) {
  return NextTokenCopy(text, token, start, end);
}

int NextHtmlToken(const char* text, std::string& token, DWORD* start, DWORD* end) {
  DWORD s = 0;
  DWORD e = 0;
  if (!NextTokenCopy(text, token, s, e)) return 0;
  if (start) *start = s;
  if (end) *end = e;
  return 1;
}

const char16_t* FindUnquotedCharW(const char16_t* text, char16_t c) {
  if (!text) return nullptr;
  const size_t at = FindUnquoted(std::u16string_view(text), c);
  return at == kNone ? nullptr : text + at;
}

void ReplaceStringW(const char16_t* find, const char16_t* replacement, std::u16string& target,
                    bool all) {
  // An empty find string would match at pos without moving it, and the loop would not end.
  if (!find || !replacement || !*find) return;
  const size_t findLength = Length(find);
  std::u16string result;
  result.reserve(target.size() + Length(replacement));
  size_t pos = 0;
  while (pos < target.size()) {
    // The search runs over the unchanged target while the output grows in result, so replacing "a"
    // with "aa" ends normally.
    size_t at = target.find(find, pos, findLength);
    if (at == std::u16string::npos) break;
    result.append(target, pos, at - pos);
    result += replacement;
    pos = at + findLength;
    if (!all) break;
  }
  result.append(target, pos, std::u16string::npos);
  target = std::move(result);
}

int FindHtmlTag(const char* text, const char* name, std::string& tag, DWORD* start, DWORD* end) {
  tag.clear();
  if (!text || !name) return 0;
  const std::string_view all(text);
  for (size_t lt = all.find('<'); lt != std::string_view::npos; lt = all.find('<', lt + 1)) {
    // Set for every "<" tried, so it can change even when the function returns 0; end is written
    // only on success.
    if (start) *start = static_cast<DWORD>(lt);
    if (lt + 1 == all.size()) return 0;
    if (!StartsWithNoCase(all.substr(lt + 1), name)) continue;
    const size_t after = lt + 1 + std::strlen(name);
    // A zero stands in for the end of the text and leads to the return of 0.
    const char c = after < all.size() ? all[after] : '\0';
    size_t gt;
    if (IsHtmlSpace(c)) {
      gt = all.find('>', after);
      if (gt == std::string_view::npos) return 0;
    } else if (c == '>') {
      gt = after;
    } else if (c == '/' && after + 1 < all.size() && all[after + 1] == '>') {
      // For "<br/>" and the name "br", after is 3, gt is 4 and end becomes 5.
      gt = after + 1;
    } else {
      // A longer name ends the search: looking for "p", a leading "<pre>" gives 0 even when a
      // "<p>" follows.
      return 0;
    }
    tag.assign(all.substr(lt, gt - lt + 1));
    if (end) *end = static_cast<DWORD>(gt + 1);
    return 1;
  }
  return 0;
}
