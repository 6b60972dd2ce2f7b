// RTF to UTF-8 HTML. A document marked \fromhtml gives back the HTML it
// encapsulates, as its writer stored it; any other document is rendered
// (paragraphs as div elements, character formatting as spans with inline
// CSS, pictures as inline parts referenced by "cid:" URLs).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "outlook/msg_record.h"
#include "outlook/rtf_text.h"
#include "outlook/rtf_token.h"

namespace qp::outlook {

struct RtfFontEntry {
  std::string id = "f0";
  std::string name = "Arial";
  std::string family = "fnil";
  std::string charset = "fcharset0";
};

struct RtfStyle {
  RtfFontEntry font;
  uint32_t size = 12;
  bool bold = false, italic = false, underline = false, strike = false;
  std::string color = "#000000";
  void Reset() { *this = RtfStyle(); }
};

class RtfToHtmlConverter {
 public:
  // The HTML of the document (empty when the input holds no group).
  std::string Convert(std::span<const uint8_t> input);
  // The pictures found so far, as MIME parts with content ids.
  const std::vector<MsgPart>& Pictures() const { return m_Pictures; }

 private:
  // Unicode state shared by both modes: \ucN (per group) and the fallback
  // characters still to drop after a \u.
  struct UnicodeState {
    int32_t uc = 1;
    size_t pending = 0;
  };

  void ReadDocumentDefaults();
  void ReadFontTable();
  void ReadFontEntry(const RtfToken& group);
  void FindDefaultFont();
  void ReadColorTable();
  void DetectFromHtml();
  const RtfFontEntry& FindFont(std::string_view id) const;
  uint32_t FontCodePage(const RtfFontEntry& font) const;
  const std::string& GetColor(int32_t n) const;

  // Encapsulated HTML (rtf_extract_html.cpp).
  std::string ExtractHtml();
  void ExtractHtmlGroup(const RtfToken& group, std::string& out, Utf16Sink& sink, UnicodeState unicode);
  // \ucN and \uN; true when the token was one of them.
  static bool HandleUnicode(const RtfToken& token, Utf16Sink& sink, UnicodeState& unicode);
  std::string DecodeAfterUnicode(const RtfToken& text, UnicodeState& unicode) const;

  // Native rendering (rtf_render_html.cpp).
  std::string RenderHtml();
  void RenderGroup(const RtfToken& group, std::string& out, Utf16Sink& sink, UnicodeState unicode);
  size_t RenderFormatting(const RtfToken& group, size_t index, std::string& out, Utf16Sink& sink,
                          UnicodeState& unicode);
  // The open parts of one run of control words: a div's style attribute
  // and a style change that needs a new span.
  struct RunState {
    bool attribute = false;
    bool span = false;
  };
  bool ParagraphWord(const RtfToken& t, std::string& out, RunState& run);
  bool StyleWord(const RtfToken& t, std::string& out, RunState& run);
  void CloseAttribute(std::string& out, RunState& run) const;
  void OpenSpan(std::string& out, RunState& run);
  std::string BuildSpanStyle() const;

  // Pictures (rtf_pictures.cpp).
  static bool IsPictureGroup(const RtfToken& group, std::string_view kind);
  static std::string PictureExtension(const RtfToken& group);
  static std::vector<uint8_t> GetPictureData(const RtfToken& group);
  std::string ImageTag(const RtfToken& group);

  static bool IsSkippedGroup(const RtfToken& group);

  std::vector<MsgPart> m_Pictures;
  std::vector<RtfToken> m_Tokens;
  const RtfToken* m_Document = nullptr;
  std::vector<RtfFontEntry> m_Fonts;
  const RtfFontEntry* m_DefaultFont = nullptr;
  RtfFontEntry m_BuiltinFont;
  std::vector<std::string> m_Colors;
  uint32_t m_CodePage = 0;
  uint32_t m_AnsiCodePage = 0;
  RtfStyle m_Style;
  std::string m_SpanClose;
  std::string m_DivClose;
  bool m_FromHtml = false;
  bool m_InHtmlRtf = false;
};

}  // namespace qp::outlook
