// A body's text kept as the decoded bytes where no conversion changes them,
// a view into the message for a plain body, and made where one does: the
// same text either way, and HTML made from it as TextToHtml makes it.
#include <gtest/gtest.h>

#include <string>

#include "base/html_text.h"
#include "message/mime_message.h"

namespace qp::message {
namespace {

using namespace std::string_literals;

constexpr unsigned kLatin1 = 1252;

struct Case {
  const char* charset;  // empty: none
  const char* encoding;
  std::string body;
  std::string text;
  bool inMessage;  // the text is a view into the message
};

std::string MessageOf(const Case& c) {
  std::string type = "Content-Type: text/plain";
  if (*c.charset) type += "; charset="s + c.charset;
  return type + "\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n\r\n" + c.body;
}

bool Within(std::string_view inner, const std::string& outer) {
  return !inner.empty() && inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

TEST(MimeBodyText, KeptOnlyWhereNoConversionChangesTheBytes) {
  const Case cases[] = {
      {"utf-8", "8bit", "caf\xC3\xA9\r\n", "caf\xC3\xA9\r\n", true},
      {"us-ascii", "7bit", "plain\r\n", "plain\r\n", true},
      {"", "7bit", "no charset\r\n", "no charset\r\n", true},
      {"windows-1251", "8bit", "ASCII only\r\n", "ASCII only\r\n", true},
      {"utf-8", "8bit", "\xEF\xBB\xBFhi\r\n", "hi\r\n", true},
      {"iso-8859-1", "8bit", "caf\xE9\r\n", "caf\xC3\xA9\r\n", false},
      {"us-ascii", "8bit", "caf\xE9\r\n", "caf\xC3\xA9\r\n", false},
      {"utf-8", "8bit", "a"s + '\0' + "b\r\n", "a b\r\n", false},
      {"utf-8", "8bit", "bad \xC3\x28\r\n", "bad \xEF\xBF\xBD(\r\n", false},
      {"utf-8", "8bit", "lone \xED\xA0\x80\r\n", "lone \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n", false},
      {"utf-8", "base64", "Y2Fmw6k=\r\n", "caf\xC3\xA9", false},
      {"utf-8", "quoted-printable", "caf=C3=A9\r\n", "caf\xC3\xA9\r\n", false},
      {"iso-8859-1", "base64", "Y2Fm6Q==\r\n", "caf\xC3\xA9", false},
      {"utf-16", "base64", "//5oAGkA\r\n", "hi", false},
  };
  for (const Case& c : cases) {
    const std::string raw = MessageOf(c);
    SCOPED_TRACE(raw);
    MimeMessage mime(raw, kLatin1, {});
    const std::string_view text = mime.TextBody();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Within(text, raw), c.inMessage);
    EXPECT_EQ(mime.TextBodyString(), c.text);
    EXPECT_EQ(mime.HtmlBody(), TextToHtml(c.text.c_str()));
  }
}

TEST(MimeBodyText, HtmlMetaCharsetIsStillReadWhenAsked) {
  const std::string raw =
      "Content-Type: text/html; charset=utf-8\r\n\r\n<meta charset=iso-8859-1><p>caf\xE9</p>\r\n";
  TextOptions detect;
  detect.detectHtmlCharset = true;
  MimeMessage mime(raw, kLatin1, detect);
  EXPECT_EQ(mime.HtmlBody(), "<meta charset=iso-8859-1><p>caf\xC3\xA9</p>\r\n");
  MimeMessage plain(raw, kLatin1, {});
  EXPECT_EQ(plain.HtmlBody(), "<meta charset=iso-8859-1><p>caf\xEF\xBF\xBD</p>\r\n");
}

}  // namespace
}  // namespace qp::message
