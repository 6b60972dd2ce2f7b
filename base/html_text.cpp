#include "base/html_text.h"

#include <cstring>

#include "base/html_entities.h"
#include "base/string_convert.h"

namespace {

template <typename Char>
size_t Length(const Char* text) {
  return std::char_traits<Char>::length(text);
}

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

template <typename Char>
bool IsHtmlSpace(Char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

template <typename Char>
const Char* FindQuoteOr(const Char* p, Char wanted) {
  while (*p && *p != '\'' && *p != '"' && *p != wanted) ++p;
  return *p ? p : nullptr;
}

template <typename Char>
const Char* FindUnquoted(const Char* text, Char wanted) {
  for (const Char* hit = FindQuoteOr(text, wanted); hit;) {
    if (*hit == wanted) return hit;
    if (hit[1] == 0) return nullptr;
    const Char* close = hit + 1;
    while (*close && *close != *hit) ++close;
    if (*close == 0 || close[1] == 0) return nullptr;
    hit = FindQuoteOr(close + 1, wanted);
  }
  return nullptr;
}

template <typename Char>
bool NextToken(const Char* text, std::basic_string<Char>& token, DWORD& start, DWORD& end) {
  token.clear();
  if (!text || !*text) return false;
  const Char* p = text;
  while (IsHtmlSpace(*p)) ++p;
  if (!*p) return false;
  const std::basic_string_view<Char> rest(p);
  size_t length;
  if (StartsWithNoCase(rest, "<!--")) {
    const Char close[] = {'-', '-', '>', 0};
    size_t at = rest.find(close);
    if (at == std::basic_string_view<Char>::npos) return false;
    length = at + 3;
  } else if (*p != '<') {
    length = std::min(rest.find(Char('<')), rest.size());
  } else {
    const Char* gt = FindUnquoted(p, Char('>'));
    if (!gt) return false;
    length = gt - p + 1;
  }
  token.assign(p, length);
  start = static_cast<DWORD>(p - text);
  end = static_cast<DWORD>(p - text + length);
  return true;
}

// Elements whose content never reaches the text, with the tag that ends them.
struct SkippedElement {
  const char* open;
  const char* close;
};
constexpr SkippedElement kSkipped[] = {
    {"<script", "</script"}, {"<object", "</object"}, {"<style", "</style"}};

// Where the closing tag of a skipped element starts, searched in the raw
// text so that a "<" inside a script cannot swallow it.
size_t FindClosingTag(std::u16string_view html, size_t from, const char* close) {
  for (size_t at = html.find(u"</", from); at != std::u16string_view::npos;
       at = html.find(u"</", at + 1)) {
    if (StartsWithNoCase(html.substr(at), close)) return at;
  }
  return std::u16string_view::npos;
}

void AppendLineBreaks(std::u16string_view token, std::u16string& result) {
  for (const char* always : {"<br", "</tr>", "</p>", "</div>", "<hr"}) {
    if (StartsWithNoCase(token, always)) {
      result += u"\r\n";
      return;
    }
  }
  for (const char* block : {"<div", "<p", "<table"}) {
    if (StartsWithNoCase(token, block)) {
      if (!result.empty() && result.back() != u'\n') result += u"\r\n";
      return;
    }
  }
}

// A text run keeps one blank for the white space the tokenizer skipped
// before it, so "Hello</b> world" does not glue its words.
void AppendTextRun(std::u16string_view run, bool spaceBefore, std::u16string& result) {
  if (spaceBefore && !result.empty() && !IsHtmlSpace(result.back())) result += u' ';
  result += run;
}

}  // namespace

std::string TextToHtml(const char* text) {
  std::u16string wide = MultiByteToWString(text, 65001);
  return WStringToMultiByte(TextToHtmlW(wide.c_str()).c_str(), 65001);
}

std::string HtmlToText(const char* html) {
  std::u16string wide = MultiByteToWString(html, 65001);
  return WStringToMultiByte(HtmlToTextW(wide.c_str()).c_str(), 65001);
}

std::u16string TextToHtmlW(const char16_t* text) {
  if (!text || !*text) return {};
  std::u16string html(text);
  ReplaceStringW(u">", u"&gt;", html, true);
  ReplaceStringW(u"<", u"&lt;", html, true);
  ReplaceStringW(u"\n", u"\n<br>", html, true);
  return html;
}

std::u16string HtmlToTextW(const char16_t* html) {
  InitHtmlEntityTable();
  return NormalizeTextLines(DecodeHtmlEntities(StripHtmlTags(html)));
}

std::u16string StripHtmlTags(const char16_t* html) {
  if (!html || !*html) return {};
  const std::u16string_view text(html);
  std::u16string result;
  result.reserve(text.size());
  size_t pos = 0;
  std::u16string token;
  while (pos < text.size()) {
    DWORD start = 0;
    DWORD end = 0;
    if (!NextHtmlTokenW(html + pos, token, start, end)) {
      // A "<" that never closes is text, not the start of a lost tag; an
      // unterminated comment still hides the rest.
      size_t at = pos;
      while (at < text.size() && IsHtmlSpace(text[at])) ++at;
      if (at < text.size() && !StartsWithNoCase(text.substr(at), "<!--")) {
        AppendTextRun(text.substr(at), at > pos, result);
      }
      break;
    }
    const bool spaceBefore = start > 0;
    pos += end;
    const SkippedElement* skipped = nullptr;
    for (const SkippedElement& element : kSkipped) {
      if (StartsWithNoCase(std::u16string_view(token), element.open)) skipped = &element;
    }
    if (skipped) {
      size_t close = FindClosingTag(text, pos, skipped->close);
      if (close == std::u16string_view::npos || !NextHtmlTokenW(html + close, token, start, end)) {
        break;
      }
      pos = close + end;
      continue;
    }
    if (token[0] != u'<') AppendTextRun(token, spaceBefore, result);
    AppendLineBreaks(token, result);
  }
  return result;
}

std::u16string NormalizeTextLines(const std::u16string& text) {
  std::u16string result;
  if (text.empty()) return result;
  result.reserve(text.size() + 1);
  int emptyLines = 0;
  size_t pos = 0;
  for (size_t lf = text.find(u'\n'); lf != std::u16string::npos; lf = text.find(u'\n', pos)) {
    std::u16string_view line(text.data() + pos, lf - pos);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (!line.empty()) {
      result += line;
      result += u"\r\n";
      emptyLines = 0;
    } else {
      if (emptyLines < 2) result += u"\r\n";
      ++emptyLines;
    }
    pos = lf + 1;
  }
  result.append(text, pos, std::u16string::npos);
  return result;
}

bool NextHtmlTokenW(const char16_t* text, std::u16string& token, DWORD& start, DWORD& end) {
  return NextToken(text, token, start, end);
}

int NextHtmlToken(const char* text, std::string& token, DWORD* start, DWORD* end) {
  DWORD s = 0;
  DWORD e = 0;
  if (!NextToken(text, token, s, e)) return 0;
  if (start) *start = s;
  if (end) *end = e;
  return 1;
}

const char16_t* FindUnquotedCharW(const char16_t* text, char16_t c) {
  return text ? FindUnquoted(text, c) : nullptr;
}

void ReplaceStringW(const char16_t* find, const char16_t* replacement, std::u16string& target,
                    bool all) {
  if (!find || !replacement || !*find) return;
  const size_t findLength = Length(find);
  std::u16string result;
  result.reserve(target.size() + Length(replacement));
  size_t pos = 0;
  while (pos < target.size()) {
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
    if (start) *start = static_cast<DWORD>(lt);
    if (lt + 1 == all.size()) return 0;
    if (!StartsWithNoCase(all.substr(lt + 1), name)) continue;
    const size_t after = lt + 1 + std::strlen(name);
    const char c = after < all.size() ? all[after] : '\0';
    size_t gt;
    if (IsHtmlSpace(c)) {
      gt = all.find('>', after);
      if (gt == std::string_view::npos) return 0;
    } else if (c == '>') {
      gt = after;
    } else if (c == '/' && after + 1 < all.size() && all[after + 1] == '>') {
      gt = after + 1;
    } else {
      return 0;
    }
    tag.assign(all.substr(lt, gt - lt + 1));
    if (end) *end = static_cast<DWORD>(gt + 1);
    return 1;
  }
  return 0;
}
