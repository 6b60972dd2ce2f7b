// Mail.TextBody and Mail.HtmlBody as the host gets them: a body as decoded,
// the missing one made from the other, the same on every call.
#include <gtest/gtest.h>

#include <string>

#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Loads small messages with a text body, an HTML body or neither, and compares both body getters
// with exact UTF-16 texts.
class MailBodiesTest : public MessageTest {};

// Takes over the BSTR: it is freed here and must not be used afterwards.
std::u16string Wide(BSTR text) {
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

std::u16string Body(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(BSTR*)) {
  BSTR text = nullptr;
  EXPECT_EQ((mail->*getter)(&text), S_OK);
  return Wide(text);
}

TEST_F(MailBodiesTest, EachBodyAsDecodedOrMadeFromTheOther) {
  struct Case {
    const char* raw;
    const char16_t* text;
    const char16_t* html;
  };
  // In the first row < and > are escaped and a <br> follows each line break. In the second, C3 has
  // no valid byte after it and becomes U+FFFD, while the bracket stays. In the HTML row the
  // references D83D and DE00 join into U+1F600.
  const Case cases[] = {
      {"Content-Type: text/plain; charset=utf-8\r\n\r\na<b>\r\ncaf\xC3\xA9\r\n", u"a<b>\r\ncaf\u00E9\r\n",
       u"a&lt;b&gt;\r\n<br>caf\u00E9\r\n<br>"},
      {"Content-Type: text/plain; charset=utf-8\r\n\r\nx\xC3(\r\n", u"x\uFFFD(\r\n", u"x\uFFFD(\r\n<br>"},
      {"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "caf=E9 \xF0\r\n",
       u"caf\u00E9 \u00F0\r\n", u"caf\u00E9 \u00F0\r\n<br>"},
      {"Content-Type: text/html; charset=iso-8859-1\r\n\r\n<p>caf\xE9 &amp; &#xD83D;&#xDE00;</p>\r\n",
       u"caf\u00E9 & \U0001F600\r\n", u"<p>caf\u00E9 &amp; &#xD83D;&#xDE00;</p>\r\n"},
      {"Content-Type: image/png\r\n\r\nPNG\r\n", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(c.raw);
    ASSERT_EQ(mail->Load(bytes.v), S_OK);
    // The second round reads each body after both have been made, so making one must not change
    // the other.
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(Body(mail.get(), &IMail::get_TextBody), c.text);
      EXPECT_EQ(Body(mail.get(), &IMail::get_HtmlBody), c.html);
    }
  }
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  EXPECT_EQ(mail->get_TextBody(nullptr), E_POINTER);
  EXPECT_EQ(mail->get_HtmlBody(nullptr), E_POINTER);
}

}  // namespace
}  // namespace qp::test
