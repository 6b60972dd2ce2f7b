// Encapsulating HTML in RTF: tags in destinations, text as RTF text.
#include "outlook/html_to_rtf.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "base/html_text.h"
#include "base/string_convert.h"

namespace qp::outlook {
namespace {

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

struct TagWord {
  const char* prefix;
  const char* word;
};

constexpr TagWord kTagWords[] = {
    {"<html", "htmltag19"},  {"</html", "htmltag27"},  {"<head", "htmltag34"}, {"</head", "htmltag41"},
    {"<body", "htmltag50"},  {"</body", "htmltag58"},  {"<div", "htmltag244"}, {"</div", "htmltag244"},
    {"<p", "htmltag64"},     {"</p", "htmltag72"},     {"<span", "htmltag148"}, {"</span", "htmltag156"},
    {"<img", "htmltag84"},   {"<b>", "htmltag84"},     {"</b>", "htmltag92"},  {"<br", "htmltag116"},
};

const char* TagWordFor(std::string_view tag) {
  for (const TagWord& row : kTagWords) {
    if (StartsNoCase(tag, row.prefix)) return row.word;
  }
  return "htmltag244";
}

// Named references with an RTF form. Control symbols (\~, \_) take no
// delimiter: a blank after them would be text of its own.
struct NamedReference {
  const char* name;
  const char* rtf;
};

constexpr NamedReference kReferences[] = {
    {"&lsquo;", "\\lquote "}, {"&rsquo;", "\\rquote "}, {"&ldquo;", "\\ldblquote "}, {"&rdquo;", "\\rdblquote "},
    {"&bull;", "\\bullet "},  {"&ndash;", "\\endash "}, {"&mdash;", "\\emdash "},    {"&nbsp;", "\\~"},
    {"&shy;", "\\_"},
};

// A \u word, the blank that ends it and the one fallback character that
// \uc1 announces (a blank). Without the fallback a reader skips whatever
// follows in its place, such as the next \u word.
void AppendUnicodeWord(std::string& out, uint32_t unit) {
  char word[24];
  std::snprintf(word, sizeof word, "\\u%u  ", unit);
  out += word;
}

// "&#xHHHH;" at text[at]: the length taken, or 0 when it is no such reference.
size_t HexReference(std::string_view text, size_t at, std::string& out) {
  if (!StartsNoCase(text.substr(at), "&#x")) return 0;
  const size_t semicolon = text.find(';', at + 3);
  if (semicolon == std::string_view::npos || semicolon == at + 3 || semicolon - at - 3 > 6) return 0;
  uint32_t value = 0;
  for (size_t i = at + 3; i < semicolon; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value == 0 || value > 0x10FFFF) return 0;
  if (value > 0xFFFF) {  // a \u word holds 16 bits: the two surrogate halves
    AppendUnicodeWord(out, 0xD800 + ((value - 0x10000) >> 10));
    AppendUnicodeWord(out, 0xDC00 + ((value - 0x10000) & 0x3FF));
  } else {
    AppendUnicodeWord(out, value);
  }
  return semicolon + 1 - at;
}

size_t NamedReferenceAt(std::string_view text, size_t at, std::string& out) {
  for (const NamedReference& row : kReferences) {
    if (StartsNoCase(text.substr(at), row.name)) {
      out += row.rtf;
      return std::char_traits<char>::length(row.name);
    }
  }
  return 0;
}

std::string EscapeSpecials(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    size_t taken = 0;
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
      taken = 1;
    } else if (c == '&') {
      taken = HexReference(text, i, out);
      if (!taken) taken = NamedReferenceAt(text, i, out);
    }
    if (!taken) {
      out += c;
      taken = 1;
    }
    i += taken;
  }
  return out;
}

// Every UTF-16 unit outside printable ASCII as a \u word.
std::string WriteUnits(const std::string& text) {
  const std::u16string units = MultiByteToWString(text.c_str(), 65001);
  std::string out;
  out.reserve(units.size() + 16);
  for (const char16_t unit : units) {
    if (unit < 32 || unit > 126) {
      AppendUnicodeWord(out, unit);
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}

void AppendTagText(std::string& out, std::string_view tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\r' || c == '\n') {
      out += "\\par ";
      if (c == '\r' && i + 1 < tag.size() && tag[i + 1] == '\n') ++i;
    } else if (c & 0x80) {  // keeps the RTF 7-bit, and the text readable in any code page
      size_t end = i;
      while (end < tag.size() && (tag[end] & 0x80)) ++end;
      out += WriteUnits(std::string(tag.substr(i, end - i)));
      i = end - 1;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string EnsureUtf8MetaCharset(std::string_view tag) {
  std::string lower(tag);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("charset=") == std::string::npos) return std::string(tag);
  return "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8;\" />";
}

std::string EncapsulateHtmlTag(std::string_view tag) {
  const std::string text = StartsNoCase(tag, "<meta") ? EnsureUtf8MetaCharset(tag) : std::string(tag);
  std::string out = "{\\*\\";
  out += TagWordFor(text);
  out += ' ';
  AppendTagText(out, text);
  out += "}\r\n{\\*\\htmltag0 \\par }\r\n";
  return out;
}

std::string EscapeRtfText(std::string_view text) {
  if (text.empty()) return {};
  return WriteUnits(EscapeSpecials(text));
}

std::string HtmlToEncapsulatedRtf(std::string_view html) {
  std::string out;
  out.reserve(html.size() * 2 + 1024);
  out +=
      "{\\rtf1\\ansi\\fromhtml1 \\fbidis \\deff0{\\fonttbl\r\n{\\f0\\fswiss \"Arial\";}\r\n"
      "{\\f1\\fmodern \"Courier New\";}}\r\n\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n";
  const std::string text(html);  // the tokenizer reads up to a NUL
  size_t at = 0;
  std::string token;
  DWORD start = 0, end = 0;
  while (at < text.size() && NextHtmlToken(text.c_str() + at, token, &start, &end)) {
    const std::string_view space(text.data() + at, start);
    if (token[0] == '<') {
      out += EscapeRtfText(space);
      out += EncapsulateHtmlTag(token);
    } else {
      out += EscapeRtfText(std::string(space) + token);
    }
    at += end;
  }
  out += "\r\n}";
  return out;
}

}  // namespace qp::outlook
