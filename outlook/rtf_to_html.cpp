/*
 * Prepares a conversion by reading the input into tokens and collecting what both output modes
 * rely on, then hands over to one of them. The first top-level group is the document, and its
 * direct children are scanned for the code page, the fonts, the colours and the fromhtml mark. The
 * results stay in members from which the lookups answer, so FindFont must not run before
 * ReadFontTable has set the default font.
 */
#include "outlook/rtf_to_html.h"

#include <cstdio>

#include "base/format_string.h"

namespace qp::outlook {

std::string RtfToHtmlConverter::Convert(std::span<const uint8_t> input) {
  m_FromHtml = false;
  m_InHtmlRtf = false;
  m_Document = nullptr;
  m_Tokens = TokenizeRtf(input);
  if (m_Tokens.empty()) return {};
  // This points into m_Tokens, so that vector must stay unchanged for as long as the document is
  // walked.
  m_Document = &m_Tokens.front();
  // The code page has to be known before the font table is read, since font names are decoded with
  // it.
  ReadDocumentDefaults();
  ReadFontTable();
  ReadColorTable();
  DetectFromHtml();
  return m_FromHtml ? ExtractHtml() : RenderHtml();
}

void RtfToHtmlConverter::ReadDocumentDefaults() {
  m_CodePage = m_AnsiCodePage = 0;
  for (const RtfToken& t : m_Document->children) {
    if (t.kind != RtfToken::kControl) continue;
    // The scan ends at \deffN, so only a code page stated ahead of it is taken.
    if (StartsNoCase(t.data, "deff")) break;
    if (StartsNoCase(t.data, "ansicpg")) m_CodePage = m_AnsiCodePage = static_cast<uint32_t>(t.parameter);
  }
}

void RtfToHtmlConverter::ReadFontTable() {
  m_Fonts.clear();
  for (const RtfToken& t : m_Document->children) {
    if (t.kind != RtfToken::kGroup || !StartsNoCase(t.GetText(), "fonttbl")) continue;
    for (const RtfToken& entry : t.children) {
      if (entry.kind == RtfToken::kGroup) ReadFontEntry(entry);
    }
    break;
  }
  // The default font is a pointer into m_Fonts, so it is looked up only when the table is
  // complete; a later push_back could move the entries.
  FindDefaultFont();
}

void RtfToHtmlConverter::ReadFontEntry(const RtfToken& group) {
  const auto& c = group.children;
  if (c.size() < 3) return;
  // The entry's id is a control word with a number, in first or second place.
  // {\f0\fswiss\fcharset0 Arial;} starts at 0 and gives id "f0", family "fswiss" and name "Arial".
  const size_t start = !c[0].word.empty() ? 0 : !c[1].word.empty() ? 1 : c.size();
  if (start + 1 >= c.size()) return;
  RtfFontEntry entry;
  entry.id = std::string(c[start].GetText());
  entry.family = std::string(c[start + 1].GetText());
  uint32_t codePage = m_CodePage;
  for (size_t i = start + 1; i < c.size(); ++i) {
    if (c[i].IsWord("fcharset")) {
      entry.charset = c[i].data;
      codePage = FontCodePage(entry);
    } else if (c[i].kind == RtfToken::kText) {
      // The name is decoded with the charset read before it, or with the document's code page if
      // none came first.
      std::string name = RtfDecodeText(c[i].data, codePage);
      const size_t b = name.find_first_not_of(" \t\r\n;");
      const size_t e = name.find_last_not_of(" \t\r\n;");
      entry.name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    }
  }
  m_Fonts.push_back(std::move(entry));
}

void RtfToHtmlConverter::FindDefaultFont() {
  // The built-in font stands in when \deffN is absent or names a font that the table lacks.
  m_DefaultFont = &m_BuiltinFont;
  for (const RtfToken& t : m_Document->children) {
    if (!t.IsWord("deff")) continue;
    const std::string id = "f" + std::to_string(t.parameter);
    for (const RtfFontEntry& f : m_Fonts) {
      if (EqualsNoCase(f.id, id)) m_DefaultFont = &f;
    }
  }
}

const RtfFontEntry& RtfToHtmlConverter::FindFont(std::string_view id) const {
  for (const RtfFontEntry& f : m_Fonts) {
    if (EqualsNoCase(f.id, id)) return f;
  }
  return *m_DefaultFont;
}

uint32_t RtfToHtmlConverter::FontCodePage(const RtfFontEntry& font) const {
  const uint32_t cp = CharsetCodePage(font.charset);
  // The font's own charset wins over the document's code page; 0 leaves the choice to the system.
  return cp ? cp : m_AnsiCodePage >= 1 ? m_AnsiCodePage : 0;
}

void RtfToHtmlConverter::ReadColorTable() {
  m_Colors.clear();
  for (const RtfToken& t : m_Document->children) {
    if (t.kind != RtfToken::kGroup || !StartsNoCase(t.GetText(), "colortbl")) continue;
    int32_t rgb[3] = {0, 0, 0};
    for (const RtfToken& c : t.children) {
      if (c.IsWord("red")) rgb[0] = c.parameter;
      if (c.IsWord("green")) rgb[1] = c.parameter;
      if (c.IsWord("blue")) rgb[2] = c.parameter;
      const std::string_view text = c.GetText();
      // A semicolon closes a colour, even one without components: ";\red255\green0\blue0;" gives
      // "#000000" and then "#ff0000".
      if (!text.empty() && text.back() == ';') {
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF);
        m_Colors.emplace_back(hex);
        rgb[0] = rgb[1] = rgb[2] = 0;
      }
    }
    break;
  }
}

const std::string& RtfToHtmlConverter::GetColor(int32_t n) const {
  static const std::string kBlack = "#000000";
  if (m_Colors.empty()) return kBlack;
  // An index outside the table, negative ones included, falls back to the first colour.
  return n >= 0 && static_cast<size_t>(n) < m_Colors.size() ? m_Colors[static_cast<size_t>(n)] : m_Colors.front();
}

void RtfToHtmlConverter::DetectFromHtml() {
  const auto& c = m_Document->children;
  // The mark is looked for among the first 64 children only.
  for (size_t i = 0; i < c.size() && i < 64; ++i) {
    if (c[i].kind == RtfToken::kControl && StartsNoCase(c[i].data, "fromhtml")) m_FromHtml = true;
  }
}

bool RtfToHtmlConverter::IsSkippedGroup(const RtfToken& group) {
  const auto& c = group.children;
  if (c.size() < 2 || c[0].kind != RtfToken::kControl) return false;
  // A group led by \* is optional for readers and is passed over, except for \*\htmltagN, which
  // must stay visible to the walk.
  if (c[0].IsText("*")) return !c[1].IsWord("htmltag");
  for (const char* t : {"stylesheet", "info", "pict", "fonttbl", "colortbl"}) {
    if (c[0].IsText(t)) return true;
  }
  return false;
}

}  // namespace qp::outlook
