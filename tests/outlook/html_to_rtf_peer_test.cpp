// The RTF we make from HTML gives the HTML back, through rtf-stream-parser
// and through our own RTF to HTML converter alike.
#include <gtest/gtest.h>

#include "outlook/html_to_rtf.h"
#include "outlook/rtf_to_html.h"
#include "tests/outlook/outlook_peers.h"

using namespace qp::test;

namespace {

// The script reads the RTF from a file in a temporary directory and prints the HTML. A failed run
// is recorded but doesn't stop the test, so the comparison that follows then also fails on
// whatever was printed.
std::string PeerHtml(const std::string& rtf) {
  TempDir dir;
  WriteFile(dir.file("in.rtf"), rtf);
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("de_encapsulate.js"), dir.file("in.rtf")}, "", &out));
  return out;
}

std::string OurHtml(const std::string& rtf) {
  qp::outlook::RtfToHtmlConverter c;
  return c.Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
}

struct Case {
  const char* html;
  const char* back;  // what both readers give
};

}  // namespace

TEST(HtmlToRtfPeerTest, ReadersGetTheHtmlBack) {
  // What comes back has a line break after every tag, because the encapsulation writes a \par
  // group behind each one: "<b>Hello</b> World" gains two. The reference &#x20AC; returns as the
  // character itself, while &amp; and &lt; stay as written.
  const Case cases[] = {
      {"<b>Hello</b> World", "<b>\r\nHello</b>\r\n World"},
      {"<p>a{b}c\\d</p>", "<p>\r\na{b}c\\d</p>\r\n"},
      {"<p>\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xEF\xBC\x81 \xF0\x9F\x98\x80</p>",
       "<p>\r\n\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xEF\xBC\x81 \xF0\x9F\x98\x80</p>\r\n"},
      {"<p>&#x20AC;5 &amp; &lt;</p>", "<p>\r\n\xE2\x82\xAC" "5 &amp; &lt;</p>\r\n"},
      {"<div\r\nclass=\"{x}\">line\r\nnext</div>", "<div\r\nclass=\"{x}\">\r\nline\r\nnext</div>\r\n"},
      {"<img alt=\"\xC3\xA9\xE4\xB8\xAD\">", "<img alt=\"\xC3\xA9\xE4\xB8\xAD\">\r\n"},
      {"<html>\r\n<body>x</body></html>", "<html>\r\n\r\n<body>\r\nx</body>\r\n</html>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const std::string rtf = qp::outlook::HtmlToEncapsulatedRtf(c.html);
    EXPECT_EQ(c.back, PeerHtml(rtf));
    EXPECT_EQ(c.back, OurHtml(rtf));
  }
}
