// De-encapsulation: the HTML kept in \*\htmltag groups and the text outside
// \htmlrtf runs, joined as the writer stored them (no escaping: that text
// is HTML already).
#include "outlook/rtf_to_html.h"

namespace qp::outlook {

bool RtfToHtmlConverter::HandleUnicode(const RtfToken& token, Utf16Sink& sink, UnicodeState& unicode) {
  if (token.IsWord("uc")) {
    unicode.uc = token.parameter < 0 ? 0 : token.parameter;
    return true;
  }
  if (!token.IsWord("u")) return false;
  // Values above 32767 are written negative; either form is the same unit.
  sink.Unit(static_cast<uint16_t>(token.parameter));
  unicode.pending = static_cast<size_t>(unicode.uc);
  return true;
}

// A text run with the fallback characters of a \u still pending dropped.
std::string RtfToHtmlConverter::DecodeAfterUnicode(const RtfToken& text, UnicodeState& unicode) const {
  size_t skipped = 0;
  std::string decoded = RtfDecodeText(text.data, m_CodePage, unicode.pending, &skipped);
  unicode.pending -= skipped;
  return decoded;
}

std::string RtfToHtmlConverter::ExtractHtml() {
  std::string out;
  Utf16Sink sink(out);
  m_InHtmlRtf = false;
  ExtractHtmlGroup(*m_Document, out, sink, UnicodeState{});
  sink.Flush();
  return out;
}

void RtfToHtmlConverter::ExtractHtmlGroup(const RtfToken& group, std::string& out, Utf16Sink& sink,
                                          UnicodeState unicode) {
  if (IsSkippedGroup(group)) return;
  for (const RtfToken& t : group.children) {
    if (t.kind == RtfToken::kGroup) {
      const uint32_t codePage = m_CodePage;
      ExtractHtmlGroup(t, out, sink, UnicodeState{unicode.uc, 0});
      m_CodePage = codePage;
      unicode.pending = 0;
      continue;
    }
    if (t.kind == RtfToken::kText) {
      if (m_InHtmlRtf) continue;
      std::string text = DecodeAfterUnicode(t, unicode);
      if (text.empty()) continue;  // a surrogate may still pair with the next \u
      sink.Flush();
      out += text;
      continue;
    }
    if (t.IsText("htmlrtf") || t.IsText("htmlrtf1")) m_InHtmlRtf = true;
    if (t.IsText("htmlrtf0")) m_InHtmlRtf = false;
    if (t.IsWord("f")) m_CodePage = FontCodePage(FindFont(t.data));
    if (m_InHtmlRtf) continue;
    if (HandleUnicode(t, sink, unicode)) continue;
    if (unicode.pending > 0) {  // a control word stands for one fallback character
      --unicode.pending;
      continue;
    }
    sink.Flush();
    if (t.IsText("par") || t.IsText("line")) out += "\r\n";
    else if (t.IsText("tab")) out += "\t";
    else if (t.IsText("~")) out += "&nbsp;";
  }
}

}  // namespace qp::outlook
