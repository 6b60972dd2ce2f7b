// The mail client's way into the component's Mail: a received block taken
// over without a copy reads exactly as the same bytes loaded by a host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "message/mail_block_load.h"
#include "tests/message/message_fixture.h"

namespace qp::test {
namespace {

// Loads the same raw bytes into two mails, one through Load with a byte array and one through
// LoadBlock with a malloc'd block, and expects content, subject, bodies and attachment count to
// agree. The helpers copy what a getter returns and free it. The last test hands a null block to a
// mail that already holds a message.
class MailBlockLoadTest : public MessageTest {};

// The bytes as the client hands them over: malloc'd, a zero behind them.
BYTE* Block(const std::string& bytes) {
  // The extra byte holds the closing zero and gives even an empty mail a block to point to. It is
  // not part of the size passed to LoadBlock.
  auto* block = static_cast<BYTE*>(std::malloc(bytes.size() + 1));
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  return block;
}

// Copies by the stored length and reads a null text as empty; SysFreeString accepts null.
std::string Text(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(BSTR*)) {
  BSTR text = nullptr;
  (mail->*getter)(&text);
  std::string out = text ? U8(std::u16string(text, SysStringLen(text))) : "";
  SysFreeString(text);
  return out;
}

std::string Content(IMail* mail) {
  VARIANT content;
  VariantInit(&content);
  EXPECT_EQ(mail->get_Content(&content), S_OK);
  std::string out = BytesOf(content);
  VariantClear(&content);
  return out;
}

TEST_F(MailBlockLoadTest, ATakenBlockReadsAsTheSameBytesLoadedFromAnArray) {
  const std::string cases[] = {
      "",
      "Subject: =?utf-8?q?caf=C3=A9?=\r\nFrom: A <a@example.org>\r\n\r\nbody\r\n",
      "Subject: zero\r\n\r\na\0b\r\n",
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nt\r\n--b\r\n"
      "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n",
      "no header at all",
  };
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw);
    auto loaded = New<IMail>(CLSID_Mail, IID_IMail);
    Var bytes = Var::Bytes(raw);
    ASSERT_EQ(loaded->Load(bytes.v), S_OK);
    auto taken = New<IMail>(CLSID_Mail, IID_IMail);
    ComPtr<message::IMailBlockLoad> direct;
    ASSERT_EQ(taken->QueryInterface(message::IID_IMailBlockLoad, reinterpret_cast<void**>(direct.put())), S_OK);
    // The block is not freed here, since it belongs to the mail from this call on.
    ASSERT_EQ(direct->LoadBlock(Block(raw), static_cast<DWORD>(raw.size())), S_OK);
    EXPECT_EQ(Content(taken.get()), Content(loaded.get()));
    if (!raw.empty()) {
      EXPECT_EQ(Content(taken.get()), raw);
    }
    for (auto getter : {&IMail::get_Subject, &IMail::get_TextBody, &IMail::get_HtmlBody})
      EXPECT_EQ(Text(taken.get(), getter), Text(loaded.get(), getter));
    ComPtr<IAttachmentCollection> a, b;
    ASSERT_EQ(taken->get_AttachmentList(a.put()), S_OK);
    ASSERT_EQ(loaded->get_AttachmentList(b.put()), S_OK);
    // The different start values keep two failed calls from looking like equal counts.
    LONG na = -1, nb = -2;
    a->get_Count(&na);
    b->get_Count(&nb);
    EXPECT_EQ(na, nb);
  }
}

TEST_F(MailBlockLoadTest, NoBlockFailsAsAnArrayThatIsNoneAndClearsTheMail) {
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  Var bytes = Var::Bytes("Subject: old\r\n\r\n");
  ASSERT_EQ(mail->Load(bytes.v), S_OK);
  ComPtr<message::IMailBlockLoad> direct;
  ASSERT_EQ(mail->QueryInterface(message::IID_IMailBlockLoad, reinterpret_cast<void**>(direct.put())), S_OK);
  VARIANT none;
  VariantInit(&none);
  auto other = New<IMail>(CLSID_Mail, IID_IMail);
  // The expected code is taken from a real Load of an empty VARIANT rather than written down, so
  // the two ways of loading can't drift apart.
  const HRESULT refused = other->Load(none);
  EXPECT_TRUE(FAILED(refused));
  EXPECT_EQ(direct->LoadBlock(nullptr, 5), refused);
  EXPECT_EQ(Text(mail.get(), &IMail::get_Subject), "");
}

}  // namespace
}  // namespace qp::test
