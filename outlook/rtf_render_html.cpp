// Native rendering: paragraphs as div elements, character formatting as
// spans with inline CSS. Document text is escaped, so text such as "a<b"
// in an RTF body never becomes markup.
#include "outlook/rtf_to_html.h"

namespace qp::outlook {
// m_SpanClose and m_DivClose hold the end tags still owed for what is open. RenderGroup writes
// those of the spans at a group's end; the last div is closed here, after the sink has been
// flushed into it.
std::string RtfToHtmlConverter::RenderHtml() {
  std::string out = "<!doctype html>\r\n<html><head>\r\n"
                    "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" />\r\n</head>\r\n";
  out += "<body style=\"font-family: ";
  AppendHtmlEscaped(out, m_BuiltinFont.name.empty() ? m_BuiltinFont.family : m_BuiltinFont.name);
  out += "; font-size:12pt;\" >";
  Utf16Sink sink(out);
  RenderGroup(*m_Document, out, sink, UnicodeState{});
  sink.Flush();
  out += m_DivClose;
  out += "</body>\r\n</html>\r\n";
  return out;
}

void RtfToHtmlConverter::RenderGroup(const RtfToken& group, std::string& out, Utf16Sink& sink,
                                     UnicodeState unicode) {
  if (IsPictureGroup(group, "pict") || IsPictureGroup(group, "shppict")) {
    out += ImageTag(group);
    return;
  }
  // In RTF, nonshppict repeats a shppict picture for older readers; rendering both would show it
  // twice.
  if (IsPictureGroup(group, "nonshppict") || IsSkippedGroup(group)) return;
  const auto& c = group.children;
  for (size_t i = 0; i < c.size();) {
    if (c[i].kind == RtfToken::kControl) {
      // Takes the whole run of control words and returns the index behind it, so i is not advanced
      // again.
      i = RenderFormatting(group, i, out, sink, unicode);
      continue;
    }
    if (c[i].kind == RtfToken::kText) {
      const std::string text = DecodeAfterUnicode(c[i], unicode);
      if (!text.empty()) sink.Flush();
      AppendHtmlEscaped(out, text);
    } else {
      RenderGroup(c[i], out, sink, UnicodeState{unicode.uc, 0});
      unicode.pending = 0;
      m_Style.Reset();
    }
    ++i;
  }
  out += m_SpanClose;
  m_SpanClose.clear();
}

// Ends the style attribute and start tag that ParagraphWord leaves open; without an open one it
// does nothing.
void RtfToHtmlConverter::CloseAttribute(std::string& out, RunState& run) const {
  if (run.attribute) out += "\">";
  run.attribute = false;
}

// Waits until output or the end of the run, so several style words in a row make one span.
void RtfToHtmlConverter::OpenSpan(std::string& out, RunState& run) {
  if (run.span) {
    out += BuildSpanStyle();
    m_SpanClose += "</span>";
  }
  run.span = false;
}

bool RtfToHtmlConverter::ParagraphWord(const RtfToken& t, std::string& out, RunState& run) {
  if (!t.IsText("pard") && !t.IsText("ql") && !t.IsText("qc") && !t.IsText("qr")) return false;
  out += m_SpanClose;
  m_SpanClose.clear();
  // While the style attribute is open, further paragraph words add to it: \pard\qc gives one
  // centred div, after closing the one before it.
  if (!run.attribute) {
    out += m_DivClose + "\r\n<div style=\"";
    run.attribute = true;
    m_DivClose = "</div>\r\n";
  }
  if (t.IsText("ql")) out += "text-align: left; ";
  if (t.IsText("qc")) out += "text-align: center; ";
  if (t.IsText("qr")) out += "text-align: right; ";
  return true;
}

bool RtfToHtmlConverter::StyleWord(const RtfToken& t, std::string& out, RunState& run) {
  const bool style = t.IsWord("fs") || t.IsWord("f") || t.IsWord("cf");
  const bool flag = t.IsText("b") || t.IsText("b0") || t.IsText("i") || t.IsText("i0") || t.IsText("ul") ||
                    t.IsText("ulnone") || t.IsText("strike") || t.IsText("strike0");
  if (!style && !flag) return false;
  CloseAttribute(out, run);
  // The first style word closes the earlier spans; the rest only change m_Style until OpenSpan
  // writes it.
  if (!run.span) {
    out += m_SpanClose;
    m_SpanClose.clear();
    run.span = true;
  }
  // \fs counts half points: \fs24 gives 12pt, \fs25 also 12pt, and a negative size 0.
  if (t.IsWord("fs")) m_Style.size = static_cast<uint32_t>(t.parameter < 0 ? 0 : t.parameter / 2);
  if (t.IsWord("f")) {
    m_Style.font = FindFont(t.data);
    m_CodePage = FontCodePage(m_Style.font);
  }
  if (t.IsWord("cf")) m_Style.color = GetColor(t.parameter);
  if (t.IsText("b") || t.IsText("b0")) m_Style.bold = t.IsText("b");
  if (t.IsText("i") || t.IsText("i0")) m_Style.italic = t.IsText("i");
  if (t.IsText("ul") || t.IsText("ulnone")) m_Style.underline = t.IsText("ul");
  if (t.IsText("strike") || t.IsText("strike0")) m_Style.strike = t.IsText("strike");
  return true;
}

size_t RtfToHtmlConverter::RenderFormatting(const RtfToken& group, size_t index, std::string& out, Utf16Sink& sink,
                                            UnicodeState& unicode) {
  RunState run;
  const auto& c = group.children;
  for (; index < c.size() && c[index].kind == RtfToken::kControl; ++index) {
    const RtfToken& t = c[index];
    if (ParagraphWord(t, out, run) || StyleWord(t, out, run)) continue;
    const bool output = t.IsText("par") || t.IsText("line") || t.IsText("tab") || t.IsText("rdblquote") ||
                        t.IsWord("u");
    if (t.IsWord("uc")) HandleUnicode(t, sink, unicode);
    if (!output) {
      if (unicode.pending > 0) --unicode.pending;
      continue;
    }
    // Output must not land inside the style attribute, so that closes first, then the span opens,
    // and only then is anything written.
    CloseAttribute(out, run);
    OpenSpan(out, run);
    if (HandleUnicode(t, sink, unicode)) continue;
    if (unicode.pending > 0) {
      --unicode.pending;
      continue;
    }
    sink.Flush();
    if (t.IsText("par") || t.IsText("line")) out += "<br/>";
    else if (t.IsText("tab")) out += "&nbsp;&nbsp;&nbsp;&nbsp;";
    else out += "\"";
  }
  // The attribute closes before a span opens, so a style word ahead of a
  // paragraph word cannot put a span inside the attribute.
  CloseAttribute(out, run);
  OpenSpan(out, run);
  return index;
}

// Writes the full style each time, as a new span replaces the previous one and inherits nothing
// from it. Strike wins over underline, since one text-decoration value is written.
std::string RtfToHtmlConverter::BuildSpanStyle() const {
  std::string s = "<span style=\"font-family: ";
  AppendHtmlEscaped(s, m_Style.font.name.empty() ? m_Style.font.family : m_Style.font.name);
  s += "; font-size: " + std::to_string(m_Style.size) + "pt; ";
  s += "color: " + m_Style.color + ";";
  s += std::string("font-weight: ") + (m_Style.bold ? "bold" : "normal") + ";";
  s += std::string("font-style: ") + (m_Style.italic ? "italic" : "normal") + ";";
  s += std::string("text-decoration: ") + (m_Style.strike ? "line-through" : m_Style.underline ? "underline" : "none") +
       ";";
  s += "\" >";
  return s;
}

}  // namespace qp::outlook
