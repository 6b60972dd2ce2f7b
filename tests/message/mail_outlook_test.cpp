/*
 * Builds Outlook .msg files in memory from single properties, loads them into a Mail and checks
 * what the object makes of them. Small builders produce the recipient and attachment storages, and
 * File turns a list of elements into the bytes that FromMsg loads. Message assembles the sample
 * that several tests share; the others list just the properties they need. Later tests cover
 * rejected input, the switch from .msg bytes to MIME when a member rewrites the message, S/MIME
 * classes, embedded messages and RTF conversion.
 */
#include <gtest/gtest.h>

#include "tests/message/outlook_mail.h"
#include "tests/outlook/msg_builder.h"

namespace qp::test {
namespace {

// Copies the file image by iterator range, so zero bytes inside the compound file survive; a
// conversion through a C string would stop at the first one.
std::string File(std::vector<storage::Element> children) {
  const std::vector<uint8_t> f = MsgFile(std::move(children));
  return std::string(f.begin(), f.end());
}

// The index n becomes eight hex digits in the storage name, so n = 3 gives
// __recip_version1.0_#00000003, and it must differ between the recipients of one message. The
// expected lists show type 1 landing in To, 2 in Cc and 3 in Bcc.
storage::Element Recipient(int n, int type, const char* name, const char* address) {
  char storage[40];
  std::snprintf(storage, sizeof storage, "__recip_version1.0_#%08X", n);
  return MsgStorage(storage, {Properties(8, {{0x0C15, 3, static_cast<uint64_t>(type)}}), Unicode(0x3001, name),
                              Unicode(0x3002, "SMTP"), Unicode(0x3003, address)});
}

storage::Element Attached(int n, std::vector<storage::Element> props) {
  char storage[40];
  std::snprintf(storage, sizeof storage, "__attach_version1.0_#%08X", n);
  props.push_back(Properties(8, {}));
  return MsgStorage(storage, std::move(props));
}

// 2024-03-05 09:07:03 UTC as a FILETIME.
constexpr uint64_t kSent = 133541032230000000ull;

// Has no 0x007D property, so the header must be generated from the other properties. The 0x1035
// value holds a line break followed by text shaped like a field, and carol's name equals her
// address; both feed exact checks in the first test.
std::string Message(std::vector<storage::Element> extra = {}) {
  std::vector<storage::Element> top = {
      Properties(32, {{0x0039, 0x40, kSent}}), Unicode(0x0037, "Grüße"), Unicode(0x0C1A, "Alice"),
      Unicode(0x0C1E, "SMTP"), Unicode(0x0C1F, "alice@example.com"), Unicode(0x1000, "text body"),
      Binary(0x1013, "<p>html</p>"), Unicode(0x1035, "<id@example.com>\r\nX-Injected: yes"),
      Unicode(0x0040, "Bob"), Unicode(0x0076, "bob@example.com"),
      Recipient(0, 1, "Bob", "bob@example.com"), Recipient(1, 1, "carol@example.com", "carol@example.com"),
      Recipient(2, 2, "Dave", "dave@example.com"), Recipient(3, 3, "Eve", "eve@example.com"),
      Attached(0, {Unicode(0x3707, "r\xC3\xA9port.pdf"), Binary(0x3701, "%PDF")}),
      Attached(1, {Unicode(0x3707, "logo.png"), Unicode(0x3712, "logo@x"), Binary(0x3701, "PNG")})};
  for (auto& e : extra) top.push_back(std::move(e));
  return File(std::move(top));
}

using MailOutlookTest = OutlookMailTest;

TEST_F(MailOutlookTest, MessageWithoutTransportHeaders) {
  const std::string msg = Message();
  auto mail = FromMsg(msg);
  EXPECT_EQ("Grüße", Text(mail.get(), &IMail::get_Subject));
  EXPECT_EQ("text body", Text(mail.get(), &IMail::get_TextBody));
  EXPECT_EQ("<p>html</p>", Text(mail.get(), &IMail::get_HtmlBody));
  EXPECT_EQ("Bob<bob@example.com>,carol@example.com<carol@example.com>", Addresses(mail.get(), &IMail::get_ToList));
  EXPECT_EQ("Dave<dave@example.com>", Addresses(mail.get(), &IMail::get_CcList));
  EXPECT_EQ("Eve<eve@example.com>", Addresses(mail.get(), &IMail::get_BccList));
  const std::string h = HeaderLines(mail.get());
  EXPECT_EQ(0u, h.find("From: \"Alice\" <alice@example.com>\nSubject: =?utf-8?B?")) << h;
  // One long literal pins the field order, the fold after the comma in To and the date made from
  // kSent. The CR and LF in the message id have each become a blank, so the text behind them stays
  // part of the Message-ID value.
  EXPECT_NE(std::string::npos, h.find("\nTo: \"Bob\" <bob@example.com>,\r\n\tcarol@example.com\nCc: \"Dave\" <dave@example.com>\n"
                                      "Bcc: \"Eve\" <eve@example.com>\nX-Received-By: \"Bob\" <bob@example.com>\n"
                                      "Message-ID: <id@example.com>  X-Injected: yes\n"
                                      "Date: Tue, 5 Mar 2024 09:07:03 +0000\nMIME-Version: 1.0\n")) << h;
  EXPECT_EQ(std::string::npos, h.find("\nX-Injected")) << h;
  EXPECT_EQ(msg, MailContent(mail.get()));  // the .msg bytes stay the message's content
  const auto atts = Attachments(mail.get());
  ASSERT_EQ(2u, atts.size());
  EXPECT_EQ("%PDF", Content(atts[0].get()));
  BSTR name = nullptr;
  atts[0]->get_Name(&name);
  EXPECT_EQ("r\xC3\xA9port.pdf", Take(name));
  BSTR cid = nullptr;
  atts[1]->get_ContentID(&cid);
  EXPECT_NE(std::string::npos, Take(cid).find("logo@x"));
  Var encoded;
  atts[0]->get_EncodedContent(&encoded.v);
  const std::string part = BytesOf(encoded.v);
  EXPECT_NE(std::string::npos, part.find("Content-Disposition: attachment;\r\n\tfilename=\"=?utf-8?B?")) << part;
  // The second attachment has a content id (0x3712) and is written without Content-Disposition,
  // while the first, which has none, gets one with an encoded file name.
  Var inlined;
  atts[1]->get_EncodedContent(&inlined.v);
  EXPECT_EQ(std::string::npos, BytesOf(inlined.v).find("Content-Disposition"));
}

TEST_F(MailOutlookTest, TransportHeadersKeepTheirFields) {
  const std::string headers = "From: \"Other\" <other@example.com>\r\nSubject: Old subject\r\n"
                              "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/alternative; boundary=\"gone\"\r\n\r\n";
  // The 0x0037 subject wins for the Subject property, yet the header keeps the old line and
  // repeats it as X-Original-Subject. The boundary "gone" delimits nothing here: the body is taken
  // from 0x1000.
  auto mail = FromMsg(File({Unicode(0x007D, headers.c_str()), Unicode(0x0037, "New subject"),
                            Unicode(0x1000, "text")}));
  EXPECT_EQ("New subject", Text(mail.get(), &IMail::get_Subject));
  const std::string h = HeaderLines(mail.get());
  EXPECT_EQ(0u, h.find("From: \"Other\" <other@example.com>\nSubject: Old subject\n"
                       "Date: Mon, 4 Mar 2024 10:00:00 +0100\nMIME-Version: 1.0\n")) << h;
  EXPECT_NE(std::string::npos, h.find("X-Original-Subject: Old subject\nTo: \n")) << h;
  EXPECT_EQ(std::string::npos, h.find("\nDate: Tue")) << h;
  EXPECT_EQ("text", Text(mail.get(), &IMail::get_TextBody));
}

TEST_F(MailOutlookTest, SenderNamedAsTheAddressAndNoRecipients) {
  // Sender name and address differ in letter case alone, which counts as equal, so From holds the
  // bare address.
  auto mail = FromMsg(File({Unicode(0x0C1A, "ME@example.com"), Unicode(0x0C1E, "SMTP"),
                            Unicode(0x0C1F, "me@example.com")}));
  const std::string h = HeaderLines(mail.get());
  EXPECT_EQ(0u, h.find("From: me@example.com\nSubject: \nTo: \nCc: \nBcc: \nDate: ")) << h;
}

TEST_F(MailOutlookTest, BadData) {
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  // 2048 bytes are enough for a compound-file header, but these lack its signature. 0x80070057 is
  // E_INVALIDARG, also expected for a variant that holds a number and for a null file name.
  EXPECT_EQ(HRESULT(0x80070057), mail->LoadOMSG(Var::Bytes(std::string(2048, 'x')).v));
  EXPECT_NE(std::string::npos, ErrorDescription().find("[LoadOMSG DATA]"));
  EXPECT_EQ(HRESULT(0x80070057), mail->LoadOMSG(Var(LONG{5}).v));
  EXPECT_EQ(HRESULT(0x80070057), mail->LoadOMSGFile(nullptr));
  EXPECT_NE(std::string::npos, ErrorDescription().find("[FileName]"));
  EXPECT_TRUE(FAILED(mail->LoadOMSGFile(Bstr("/nonexistent/x.msg"))));
  EXPECT_NE(std::string::npos, ErrorDescription().find("[Mail.LoadOMSGFile]"));
  // A compound file whose directory is gone loads with the generated fields.
  std::string damaged = Message();
  // Keeps the header with its signature, so the data still passes as a compound file while what
  // follows is cut off.
  damaged.resize(1024);
  auto empty = FromMsg(damaged);
  EXPECT_EQ(0u, HeaderLines(empty.get()).find("From: \nSubject: \nTo: \n"));
}

TEST_F(MailOutlookTest, FileAndBytesLoadAlike) {
  TempDir dir;
  WriteFile(dir.file("m.msg"), Message());
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  ASSERT_EQ(S_OK, mail->LoadOMSGFile(Bstr(dir.file("m.msg").c_str())));
  // Sixty characters cover the From line, 34 with its line feed, and the first 26 of the Subject
  // line.
  EXPECT_EQ(HeaderLines(FromMsg(Message()).get()).substr(0, 60), HeaderLines(mail.get()).substr(0, 60));
  EXPECT_EQ(Message(), MailContent(mail.get()));
}

// Members that rewrite the message work on its MIME form, never on the
// .msg bytes.
TEST_F(MailOutlookTest, RewritingMembersTurnTheMessageIntoMime) {
  auto mail = FromMsg(Message());
  ASSERT_EQ(S_OK, mail->UpdateHeader());
  std::string content = MailContent(mail.get());
  EXPECT_EQ(0u, content.find("From: \"Alice\" <alice@example.com>\r\n")) << content.substr(0, 80);
  EXPECT_EQ("text body", Text(mail.get(), &IMail::get_TextBody));
  EXPECT_EQ(2u, Attachments(mail.get()).size());
  auto again = FromMsg(Message());
  ASSERT_EQ(S_OK, again->RemoveAttachment(Attachments(again.get())[0].get()));
  ASSERT_EQ(1u, Attachments(again.get()).size());
  EXPECT_EQ("PNG", Content(Attachments(again.get())[0].get()));
  // These four bytes open the compound-file signature; their absence shows that the content no
  // longer holds the .msg.
  EXPECT_EQ(std::string::npos, MailContent(again.get()).find("\xD0\xCF\x11\xE0"));
}

TEST_F(MailOutlookTest, EncryptedAndSignedClasses) {
  const std::string entity = "Content-Type: multipart/signed; boundary=\"s\"\r\n\r\n--s\r\n"
                             "Content-Type: text/plain\r\n\r\nsigned text\r\n--s--\r\n";
  // For this class the attachment's data is a complete MIME entity: it follows directly after the
  // generated header lines and supplies the text, and the 0x1000 body is not used.
  auto signedMail = FromMsg(File({Unicode(0x001A, "IPM.Note.SMIME.MultipartSigned"), Unicode(0x0037, "Signed"),
                                  Unicode(0x1000, "ignored"),
                                  Attached(0, {Unicode(0x3707, "smime.p7m"), Binary(0x3701, entity)})}));
  const std::string content = MailContent(signedMail.get());
  EXPECT_NE(std::string::npos, content.find("Subject: Signed\r\n"));
  EXPECT_NE(std::string::npos, content.find("MIME-Version: 1.0\r\n" + entity)) << content;
  EXPECT_EQ("signed text", Text(signedMail.get(), &IMail::get_TextBody).substr(0, 11));
  auto encrypted = FromMsg(File({Unicode(0x001A, "IPM.Note.SMIME"), Unicode(0x1000, "ignored"),
                                 Attached(0, {Unicode(0x3707, "smime.p7m"), Binary(0x3701, "DER")})}));
  EXPECT_EQ(1u, Attachments(encrypted.get()).size());
  EXPECT_EQ(std::string::npos, Text(encrypted.get(), &IMail::get_TextBody).find("ignored"));
}

TEST_F(MailOutlookTest, EmbeddedMessageIsALoadableMsg) {
  // The first argument of Properties follows the nesting level in these samples: 32 at the top, 24
  // in an embedded message, 8 in a recipient or attachment.
  auto inner = MsgStorage("__substg1.0_3701000D",
                          {Properties(24, {{0x0E07, 3, 1}}), Unicode(0x0037, "Inner subject"), Unicode(0x1000, "inner")});
  const std::string msg = File({Unicode(0x0037, "Outer"), MsgStorage("__nameid_version1.0", {Binary(2, "")}),
                                Attached(0, {Properties(8, {{0x3705, 3, 5}}), Unicode(0x3001, "Forwarded"),
                                             std::move(inner)})});
  auto mail = FromMsg(msg);
  const auto atts = Attachments(mail.get());
  ASSERT_EQ(1u, atts.size());
  BSTR name = nullptr;
  atts[0]->get_Name(&name);
  EXPECT_EQ("Forwarded.msg", Take(name));
  auto nested = FromMsg(Content(atts[0].get()));
  EXPECT_EQ("Inner subject", Text(nested.get(), &IMail::get_Subject));
  EXPECT_EQ("inner", Text(nested.get(), &IMail::get_TextBody));
}

TEST_F(MailOutlookTest, RtfToHtml) {
  auto mail = New<IMail>(CLSID_Mail, IID_IMail);
  BSTR html = nullptr;
  ASSERT_EQ(S_OK, mail->RTFToHTML(Var::Bytes("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag4 <b>}x\\u8364?}").v, &html));
  EXPECT_EQ("<b>x\xE2\x82\xAC", Take(html));
}

}  // namespace
}  // namespace qp::test
