// HTML to encapsulated RTF: the tag destinations, the text escapes and the
// document frame.
#include "outlook/html_to_rtf.h"

#include <gtest/gtest.h>

using qp::outlook::EncapsulateHtmlTag;
using qp::outlook::EscapeRtfText;
using qp::outlook::HtmlToEncapsulatedRtf;

namespace {

const char kStart[] =
    "{\\rtf1\\ansi\\fromhtml1 \\fbidis \\deff0{\\fonttbl\r\n{\\f0\\fswiss \"Arial\";}\r\n"
    "{\\f1\\fmodern \"Courier New\";}}\r\n\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n";
// Starts with the brace that closes the tag's own group, so the expected values in the tables
// leave that group open.
const char kBreak[] = "}\r\n{\\*\\htmltag0 \\par }\r\n";

struct Case {
  const char* in;
  const char* out;
};

}  // namespace

TEST(HtmlToRtfTest, TagsGoToTheirDestinations) {
  // Attributes can change the number: a bare <b> gets 84 and <b class=x> gets 244. A line break
  // inside a tag becomes one \par. A meta tag that names a charset is replaced by one for utf-8,
  // while other meta tags are kept.
  const Case cases[] = {
      {"<P ALIGN=CENTER>", "{\\*\\htmltag64 <P ALIGN=CENTER>"},
      {"<pre>", "{\\*\\htmltag64 <pre>"},
      {"<br/>", "{\\*\\htmltag116 <br/>"},
      {"<b>", "{\\*\\htmltag84 <b>"},
      {"<b class=x>", "{\\*\\htmltag244 <b class=x>"},
      {"<table>", "{\\*\\htmltag244 <table>"},
      {"<!-- c -->", "{\\*\\htmltag244 <!-- c -->"},
      {"</body>", "{\\*\\htmltag58 </body>"},
      {"<a\r\nhref=x>", "{\\*\\htmltag244 <a\\par href=x>"},
      {"<a\ttitle=\"{\\}\">", "{\\*\\htmltag244 <a\\tab title=\"\\{\\\\\\}\">"},
      {"<meta charset=\"iso-8859-1\">",
       "{\\*\\htmltag244 <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8;\" />"},
      {"<meta name=x>", "{\\*\\htmltag244 <meta name=x>"},
      {"<img alt=\"\xC3\xA9\">", "{\\*\\htmltag84 <img alt=\"\\u233  \">"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(c.out) + kBreak, EncapsulateHtmlTag(c.in)) << c.in;
}

TEST(HtmlToRtfTest, TextRunsAreEscaped) {
  // The numbers are UTF-16 units in decimal, unsigned even above 32767: U+FF01 gives 65281, and
  // U+1F600 gives its two halves 55357 and 56832. A reference without its semicolon, or one to an
  // ASCII character such as &#65;, is left as it is.
  const Case cases[] = {
      {"a{b}c\\", "a\\{b\\}c\\\\"},
      {"\xC3\xA9t\xC3\xA9", "\\u233  t\\u233  "},
      {"\xC3\xA9\xC3\xA8", "\\u233  \\u232  "},
      {"&nbsp;&amp;", "\\~&amp;"},
      {"&#x20AC;5", "\\u8364  5"},
      {"&#x20AC;\xC3\xA9", "\\u8364  \\u233  "},
      {"&#x1F600;", "\\u55357  \\u56832  "},
      {"&#x20AC", "&#x20AC"},
      {"&lsquo;x&rsquo;", "\\lquote x\\rquote "},
      {"&#65;", "&#65;"},
      {"a\r\n\tb", "a\\u13  \\u10  \\u9  b"},
      {"\xF0\x9F\x98\x80", "\\u55357  \\u56832  "},
      {"\xEF\xBC\x81", "\\u65281  "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, EscapeRtfText(c.in)) << c.in;
}

TEST(HtmlToRtfTest, DocumentKeepsTheBlanksBetweenTokens) {
  // No input still gives a complete document, the frame and its closing brace.
  EXPECT_EQ(std::string(kStart) + "\r\n}", HtmlToEncapsulatedRtf(""));
  // The blank before "World" belongs to the text and must survive right after a tag's break group.
  EXPECT_EQ(std::string(kStart) + "{\\*\\htmltag84 <b>" + kBreak + "Hello{\\*\\htmltag92 </b>" + kBreak +
                " World\r\n}",
            HtmlToEncapsulatedRtf("<b>Hello</b> World"));
  // HTML that ends inside a tag keeps what came before it.
  EXPECT_EQ(std::string(kStart) + "x\r\n}", HtmlToEncapsulatedRtf("x<a href="));
  // Every output byte is 7-bit.
  for (const char c : HtmlToEncapsulatedRtf("<p>\xE4\xB8\xAD\xE6\x96\x87</p>")) EXPECT_EQ(0, c & 0x80);
}
