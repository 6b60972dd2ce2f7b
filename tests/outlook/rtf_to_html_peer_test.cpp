// Our de-encapsulation of HTML in RTF against rtf-stream-parser's.
#include <gtest/gtest.h>

#include <sstream>

#include "base/html_text.h"
#include "base/string_convert.h"
#include "outlook/rtf_to_html.h"
#include "tests/outlook/outlook_peers.h"

using namespace qp::test;

namespace {

// The script takes a path, so the RTF is handed over through a file in a temporary directory.
std::string PeerHtml(const std::string& rtf) {
  TempDir dir;
  WriteFile(dir.file("in.rtf"), rtf);
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("de_encapsulate.js"), dir.file("in.rtf")}, "", &out));
  return out;
}

// A new converter for each call keeps fonts, colours and pictures of one document out of the next.
std::string OurHtml(const std::string& rtf) {
  qp::outlook::RtfToHtmlConverter c;
  return c.Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
}

// What Outlook writes for an HTML body, by the published description.
const char kHead[] =
    "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\fbidis \\deff0{\\fonttbl\r\n{\\f0\\fswiss\\fcharset0 Arial;}\r\n"
    "{\\f1\\fmodern Courier New;}\r\n{\\f2\\fnil\\fcharset2 Symbol;}\r\n{\\f3\\fmodern\\fcharset238 Courier New;}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n"
    "{\\*\\htmltag19 <html>}\r\n{\\*\\htmltag34 <head>}\r\n"
    "{\\*\\htmltag41 <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">}\r\n"
    "{\\*\\htmltag50 </head>}\r\n{\\*\\htmltag58 <body>}\\htmlrtf {\\htmlrtf0\r\n";
// Closes the two groups kHead leaves open: the one started between \htmlrtf and \htmlrtf0, and the
// document itself. A body put between them must therefore be balanced.
const char kTail[] = "\r\n{\\*\\htmltag58 </body>}\r\n{\\*\\htmltag27 </html>}\\htmlrtf }\\htmlrtf0 }";

}  // namespace

TEST(RtfToHtmlPeerTest, DeEncapsulationAsRtfStreamParser) {
  const char* bodies[] = {
      "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Caf\\'e9 \\u8217\\'92 a&lt;b \\u-3913?x\\f3 \\'e8\r\n"
      "{\\*\\htmltag84 <b>}\\htmlrtf {\\b \\htmlrtf0 bold\\htmlrtf }\\htmlrtf0\r\n{\\*\\htmltag92 </b>}\\htmlrtf }"
      "\\htmlrtf0\r\n{\\*\\htmltag72 </p>}\r\n{\\*\\htmltag0 \\par }",
      "{\\*\\htmltag64 <div>}\\htmlrtf {\\htmlrtf0 line one\\htmlrtf \\par\r\n\\htmlrtf0 "
      "{\\*\\htmltag116 <br>}\\htmlrtf \\line\r\n\\htmlrtf0 \\u26085?\\u26412?\\u-28826?\r\n"
      "{\\*\\htmltag84 <a href=\"http://example.com/?a=1&amp;b=2\">}\\htmlrtf {\\htmlrtf0 link\\htmlrtf }\\htmlrtf0\r\n"
      "{\\*\\htmltag92 </a>}{\\*\\htmltag72 </div>}\\htmlrtf }\\htmlrtf0",
      "{\\*\\htmltag64 <pre>}\\htmlrtf {\\htmlrtf0 a\\tab b\\~c\\htmlrtf }\\htmlrtf0{\\*\\htmltag72 </pre>}",
  };
  for (const char* body : bodies) {
    const std::string rtf = std::string(kHead) + body + kTail;
    // The peer writes \~ as U+00A0 itself, we as its entity.
    std::string peer = PeerHtml(rtf);
    // Two bytes are replaced by an ASCII entity that cannot match again, so the loop ends.
    for (size_t at; (at = peer.find("\xC2\xA0")) != std::string::npos;) peer.replace(at, 2, "&nbsp;");
    EXPECT_EQ(peer, OurHtml(rtf)) << body;
  }
}

namespace {

// Non-empty lines, each trimmed, joined with "\n".
std::string Lines(const std::string& text) {
  // Makes outputs comparable that differ in blank lines and indentation. Spacing inside a line is
  // kept, and every kept line ends with a newline: "  Title \r\n\n x" becomes "Title\nx\n".
  std::string out, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    out += line.substr(b, line.find_last_not_of(" \t\r") - b + 1) + "\n";
  }
  return out;
}

// unrtf's text output (in Latin-1) without its comment lines and separator,
// as UTF-8.
std::string UnrtfText(const std::string& rtf) {
  TempDir dir;
  WriteFile(dir.file("in.rtf"), rtf);
  std::string out;
  EXPECT_EQ(0, RunProgram({"unrtf", "--text", dir.file("in.rtf")}, "", &out));
  const size_t rule = out.find("-----------------\n");
  // The 18 skips the separator with its newline. Without a separator the whole output is kept.
  const std::string text = rule == std::string::npos ? out : out.substr(rule + 18);
  // Code page 28591 is Latin-1 and 65001 is UTF-8; the conversion goes through wide characters.
  return WStringToMultiByte(MultiByteToWString(text.c_str(), 28591).c_str(), 65001);
}

}  // namespace

// The text of a rendered document (as HTML to text reads it back) is the
// text unrtf finds in it, line for line.
TEST(RtfToHtmlPeerTest, RenderedTextAsUnrtfReadsIt) {
  const char* documents[] = {
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\qc\\b Title\\b0\\par"
      "\\pard First line a<b & c\\par Second line\\par}",
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f1\\fs20 Caf\\'e9 \\cf1 red\\cf0  text\\line next {\\i italic} end\\par}",
  };
  for (const char* rtf : documents) {
    // Our side goes from RTF to HTML and from there to text, so a mismatch can come from either
    // step. Both sides pass through Lines, which leaves words and their order as the thing
    // compared.
    EXPECT_EQ(Lines(UnrtfText(rtf)), Lines(HtmlToText(OurHtml(rtf).c_str()))) << rtf;
  }
}
