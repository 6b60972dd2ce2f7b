/*
 * Feeds short RTF strings to the converter and compares the HTML, in two modes. Documents marked
 * \fromhtml1 already contain HTML, which is taken out as it stands; others are rendered into a
 * page of their own, from which Body cuts the part to compare. Html runs one conversion, either on
 * a throwaway converter or on one the test passes in, which is how the picture tests reach the
 * images collected along the way. The rest covers character sets and damaged input.
 */
#include "outlook/rtf_to_html.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/codepage.h"

using qp::outlook::RtfToHtmlConverter;

namespace {

// Passing keep lets the test query the converter after the conversion; its pictures would
// otherwise be lost with the local one.
std::string Html(const std::string& rtf, RtfToHtmlConverter* keep = nullptr) {
  RtfToHtmlConverter local;
  RtfToHtmlConverter& c = keep ? *keep : local;
  return c.Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
}

// The body of a rendered document, between the body tag and the end.
std::string Body(const std::string& html) {
  // The marker is the end of the rendered body tag, so a change to that tag's style has to be made
  // here too. The fallback text differs from an empty string, so a page without a body can't pass
  // for an empty one.
  const std::string open = "font-size:12pt;\" >";
  const size_t from = html.find(open);
  const size_t to = html.rfind("</body>");
  if (from == std::string::npos || to == std::string::npos) return "<no body>";
  return html.substr(from + open.size(), to - from - open.size());
}

// The outer group stays open for Encapsulated to close. Fonts 0 and 1 have different charsets, so
// a test can change the meaning of a byte by switching fonts.
const char kEncapsulated[] = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                             "{\\f1\\fmodern\\fcharset238 Courier New;}}";

std::string Encapsulated(const std::string& body) { return kEncapsulated + body + "}"; }

}  // namespace

TEST(RtfToHtmlTest, EncapsulatedHtmlAsTheSenderWroteIt) {
  struct Case {
    const char* body;
    const char* html;
  };
  const Case cases[] = {
      {"{\\*\\htmltag84 <b>}x\\htmlrtf y\\htmlrtf0{\\*\\htmltag92 </b>}", "<b>x</b>"},
      {"\\u8364?{\\*\\htmltag4 .}", "\xE2\x82\xAC."},
      // Outlook's fallback is an escape; it counts as one character.
      {"\\u8217\\'92s", "\xE2\x80\x99s"},
      {"\\uc2 \\u8217\\'92\\'92s", "\xE2\x80\x99s"},
      {"\\uc0 \\u8217 s", "\xE2\x80\x99s"},
      // Values above 32767 are written negative; CJK text survives.
      {"\\u-26222?\\u-28826?", "\xE9\xA6\x92\xE8\xBD\xA6"},
      {"\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80"},  // a surrogate pair
      // Already HTML: entities and markup stay as written.
      {"a&lt;b {\\*\\htmltag4 <i>}<i>", "a&lt;b <i><i>"},
      {"\\f1 \\'e8\\f0 \\'e8", "\xC4\x8D\xC3\xA8"},
      {"a\\par b\\tab c\\~d", "a\r\nb\tc&nbsp;d"},
      {"{\\*\\mhtmltag4 skipped}{\\fonttbl{\\f9 x;}}{\\info x}kept", "kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.html, Html(Encapsulated(c.body))) << c.body;
}

TEST(RtfToHtmlTest, NativeDocuments) {
  struct Case {
    const char* rtf;
    const char* body;
  };
  const Case cases[] = {
      {"{\\rtf1\\pard\\qc\\b Hi\\par}",
       "\r\n<div style=\"text-align: center; \"><span style=\"font-family: Arial; font-size: 12pt; color: "
       "#000000;font-weight: bold;font-style: normal;text-decoration: none;\" >Hi<br/></span></div>\r\n"},
      // Document text never becomes markup.
      {"{\\rtf1 a<b & \"<script>\"}", "a&lt;b &amp; &quot;&lt;script&gt;&quot;"},
      {"{\\rtf1 caf\\'e9 \\u8364?!}", "caf\xC3\xA9 \xE2\x82\xAC!"},
      {"{\\rtf1\\uc1 \\u-26222\\'3f!}", "\xE9\xA6\x92!"},
      // A style word ahead of a paragraph word: the span opens after the
      // div's attribute has closed.
      {"{\\rtf1\\i\\pard x}",
       "\r\n<div style=\"\"><span style=\"font-family: Arial; font-size: 12pt; color: #000000;font-weight: "
       "normal;font-style: italic;text-decoration: none;\" >x</span></div>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body, Body(Html(c.rtf))) << c.rtf;
}

TEST(RtfToHtmlTest, ColoursSizesAndDecoration) {
  const std::string rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\fs23\\ul\\strike x\\cf5 y}";
  const std::string body = Body(Html(rtf));
  EXPECT_NE(std::string::npos, body.find("color: #ff0000;")) << body;
  EXPECT_NE(std::string::npos, body.find("font-size: 11pt; ")) << body;
  EXPECT_NE(std::string::npos, body.find("text-decoration: line-through;")) << body;
  EXPECT_NE(std::string::npos, body.find("color: #000000;")) << body;  // index 5 is out of range
  EXPECT_NE(std::string::npos, Body(Html("{\\rtf1\\ul u}")).find("text-decoration: underline;"));
}

TEST(RtfToHtmlTest, CharsetsOfFonts) {
  qp::sys::SetACPForTesting(1252);
  const std::pair<const char*, const char*> cases[] = {{"0", "\xC3\xA8"}, {"238", "\xC4\x8D"}};
  for (const auto& [charset, letter] : cases) {
    const std::string rtf = std::string("{\\rtf1{\\fonttbl{\\f1\\fswiss\\fcharset") + charset + " A;}}\\f1 \\'e8}";
    const std::string body = Body(Html(rtf));
    // The letter follows the span's closing quote, space and bracket, three characters in all, and
    // takes two bytes in UTF-8. The same byte E8 must give a different letter under each charset.
    EXPECT_EQ(letter, body.substr(body.find("\" >") + 3, 2)) << charset;
  }
}

TEST(RtfToHtmlTest, Pictures) {
  RtfToHtmlConverter c;
  // The \nonshppict group is an alternative form of the same picture and must be skipped, or two
  // would be collected.
  const std::string body = Body(Html("{\\rtf1 {\\*\\shppict{\\pict\\pngblip 89504e47}}{\\nonshppict{\\pict\\wmetafile8 00}}}", &c));
  ASSERT_EQ(1u, c.Pictures().size());
  const std::string& part = c.Pictures()[0].text;
  const size_t at = part.find("Content-ID: ");
  ASSERT_NE(std::string::npos, at);
  // The id comes after the 12 characters of the field name and is 36 long, a GUID without braces
  // in lower case. The image tag must refer to exactly this id.
  const std::string id = part.substr(at + 12, 36);
  EXPECT_EQ(std::string::npos, id.find_first_of("ABCDEF{}"));
  EXPECT_EQ("<img src=\"cid:" + id + "\" />", body);
  EXPECT_NE(std::string::npos, part.find("Content-Type: image/png;"));
  EXPECT_EQ(std::string("\x89PNG"), std::string(c.Pictures()[0].content.begin(), c.Pictures()[0].content.end()));
  // Five hex digits leave half a byte over, and such a picture is dropped as a whole.
  RtfToHtmlConverter odd;
  Html("{\\rtf1 {\\pict\\pngblip 89504}}", &odd);
  EXPECT_TRUE(odd.Pictures().empty());
}

TEST(RtfToHtmlTest, DamagedInput) {
  EXPECT_EQ("", Html("no group at all"));
  // Input that ends inside an escape keeps the tokens before it.
  EXPECT_EQ("<b>", Html(Encapsulated("{\\*\\htmltag4 <b>}x").substr(0, Encapsulated("{\\*\\htmltag4 <b>}x").size() - 1) +
                         "\\'e"));
  // Nesting far beyond the cap neither recurses nor loses the text around it.
  const std::string deep = std::string(100000, '{') + "lost" + std::string(100000, '}');
  // The text inside the over-deep groups is dropped, but their closing braces still have to be
  // matched, or b would be lost as well.
  EXPECT_EQ("ab", Html(Encapsulated("a" + deep + "b")));
  EXPECT_NE(std::string::npos, Html("{\\rtf1 a" + deep + "b}").find(">ab"));
}
