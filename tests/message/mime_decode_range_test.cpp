// Bodies decoded in place, without the terminated copy of their part: the
// same bytes as the copy gives, for every cut of a table of parts; text in
// UTF-8 kept as it is, and made into HTML, as the UTF-16 round trip does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/html_text.h"
#include "message/attachment_content.h"
#include "message/mime_text.h"
#include "message/utf8_text.h"

namespace qp::message {
namespace {

// What DecodePartContent gives for the terminated copy; "<false>" when it
// fails or gives no bytes.
std::string ThroughCopy(const std::string& part, const std::string& tail, bool removeDoubleDot) {
  // The copying decoder sees part and tail as one terminated text; the in-place one gets them as
  // two ranges and must behave as if they were joined.
  const std::string joined = part + tail;
  OwnedBytes bytes;
  DWORD count = 0;
  if (!DecodePartContent(joined.c_str(), static_cast<DWORD>(joined.size()), removeDoubleDot, bytes, count) ||
      !bytes) {
    return "<false>";
  }
  // Built with the count, so zero bytes in the decoded body are kept and compared.
  return std::string(reinterpret_cast<const char*>(bytes.get()), count);
}

// Copies the bytes out before returning, since body may own them and ends with this function.
// Failure gives the same "<false>" as ThroughCopy, so the two have to agree on failing too.
std::string InPlace(const std::string& part, const std::string& tail, bool removeDoubleDot) {
  DecodedBody body;
  if (!DecodePartRange(part, tail, removeDoubleDot, body)) return "<false>";
  return std::string(body.bytes);
}

TEST(DecodePartRange, EveryCutOfEveryPartGivesWhatTheCopyGives) {
  using namespace std::string_literals;
  // The s suffix and the separate '\0' put real zero bytes into some parts, in the header as well
  // as in the body.
  const std::vector<std::string> parts = {
      "Content-Type: text/plain\r\n\r\nline one\r\nline two\r\n",
      "Content-Type: text/plain\n\nLF only\n\n",
      "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8sIHdvcmxkIQ==\r\nQUJD\r\n",
      "Content-Transfer-Encoding:  BASE64 \r\n\r\nSGVs\r\nbG8=\r\n=junk\r\n",
      "Content-Transfer-Encoding: base64\r\n\r\nSGVs"s + '\0' + "bG8=\r\n",
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak =3D\r\n..dot\r\n",
      "Content-Transfer-Encoding: quoted-printable\n\nzero=3D"s + '\0' + "=41\n\r\r",
      "Content-Transfer-Encoding: Quoted-Printable\r\n\r\nends in a sign =\r\n\r\n=\r",
      "Content-Transfer-Encoding: x-uue\r\n\r\nbegin 644 a\r\n#86)C\r\n`\r\nend\r\n",
      "Content-Transfer-Encoding: 8bit\r\n\r\nzero"s + '\0' + "inside\r\n",
      "Subject: a"s + '\0' + "\r\n\r\nzero in the header\r\n",
      "Content-Type: text/plain\r\n\r\n",
      "no blank line at all\r\n",
      "\r\n\r\nempty header\r\n",
  };
  for (const std::string& part : parts) {
    // Runs from the empty prefix to the whole part, so cuts fall inside header names, blank lines,
    // base64 groups and escapes.
    for (size_t cut = 0; cut <= part.size(); ++cut) {
      const std::string prefix = part.substr(0, cut);
      // The tail matters where a sequence spans both ranges: a quoted-printable prefix cut right
      // after "=" becomes a soft line break only together with the CR LF of the tail.
      for (const std::string tail : {"\r\n", ""}) {
        for (const bool dots : {false, true}) {
          EXPECT_EQ(InPlace(prefix, tail, dots), ThroughCopy(prefix, tail, dots))
              << "part " << testing::PrintToString(prefix) << " tail " << tail.size() << " dots " << dots;
        }
      }
    }
  }
}

TEST(DecodePartRange, PlainBodiesAreViewsIntoThePart) {
  const std::string part = "Content-Type: text/plain\r\n\r\nbody\r\n";
  DecodedBody body;
  ASSERT_TRUE(DecodePartRange(part, "\r\n", false, body));
  // Only the part's own line break is in the result; the one passed as the tail is not.
  EXPECT_EQ(body.bytes, "body\r\n");
  // Equal text could also come from a copy; the equal address shows that the view points into
  // part, which therefore has to outlive body.
  EXPECT_EQ(body.bytes.data(), part.data() + part.find("body"));
  EXPECT_FALSE(body.owned);
}

TEST(MimeUtf8, WellFormedSequences) {
  struct Case {
    const char* text;
    bool wellFormed;
  };
  // The rejected rows cover overlong forms, a surrogate, values beyond U+10FFFF, a stray
  // continuation byte and cut or broken sequences. "bom" is a literal of its own because its b
  // would otherwise be read as another digit of the hex escape.
  const Case cases[] = {
      {"plain ASCII", true},          {"\xC3\xA9t\xC3\xA9", true},     {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},     {"\xF4\x8F\xBF\xBF", true},      {"\xEF\xBB\xBF" "bom", true},
      {"\xC0\xAF", false},            {"\xE0\x80\xAF", false},         {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},    {"\xF5\x80\x80\x80", false},     {"\x80", false},
      {"\xC3", false},                {"\xE2\x82", false},             {"\xC3\x28", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.text), c.wellFormed) << c.text;
}

// Kept as it is only where the conversion through UTF-16 gives it back.
TEST(MimeUtf8, WellFormedTextSurvivesTheRoundTripUnchanged) {
  // Includes a byte order mark at the start and in the middle, which the conversion must neither
  // drop nor move.
  for (const char* text : {"plain", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                           "\xEF\xBB\xBF" "mid\xEF\xBB\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"}) {
    ASSERT_TRUE(IsWellFormedUtf8(text));
    EXPECT_EQ(CodePageToUtf8(text, 65001), text);
  }
}

TEST(MimeUtf8, TextAsHtmlIsWhatTextToHtmlMakes) {
  using namespace std::string_literals;
  // TextToHtml takes a C string and stops at the first zero, while TextAsHtml gets the whole
  // string. The entry with a zero inside therefore requires TextAsHtml to stop there too, leaving
  // out "<not this>".
  const std::vector<std::string> texts = {
      "",
      "a < b > c\r\nnext\nlast",
      "\n\n<<>>\r\n",
      "\xC3\xA9t\xC3\xA9 <\xE2\x82\xAC>\n\xF0\x9F\x98\x80",
      "up to the zero\n"s + '\0' + "<not this>",
      "ill-formed \xC3\x28 <tag>\n",
      "lone \xED\xA0\x80 surrogate\n",
  };
  for (const std::string& text : texts) EXPECT_EQ(TextAsHtml(text), TextToHtml(text.c_str())) << text;
}

}  // namespace
}  // namespace qp::message
