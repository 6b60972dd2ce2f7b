// Listing and downloads of the client against scripted POP3 and IMAP4
// servers: what real servers rarely do on demand (numbers with gaps, UIDLs
// ending in ".", untagged lines around a FETCH, a body line that begins with
// the tag, answers in odd pieces).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "base/byte_variant.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/mail_listing.h"
#include "tests/client/support/scripted_client_test.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::ScriptedServer;
using S = ScriptedServer;

// VariantToBytes hands over a buffer that the caller frees. The string is built from pointer and
// count, so NUL bytes in a message are kept.
std::string ContentOf(IMail* mail) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(mail->get_Content(&v), S_OK);
  BYTE* bytes = nullptr;
  DWORD count = 0;
  VariantToBytes(&v, &bytes, &count);
  std::string out(reinterpret_cast<char*>(bytes), count);
  std::free(bytes);
  VariantClear(&v);
  return out;
}

class ScriptedListingTest : public qp::test::ScriptedClientTest {
 protected:
  void Connect(LONG protocol, std::vector<S::Step> script) {
    ASSERT_NO_FATAL_FAILURE(ConnectScripted(protocol, std::move(script)));
    // The connection may be open in m_Transport while m_Socket is still negative. A duplicate of
    // descriptor 0 makes m_Socket a valid number, and closing the duplicate leaves descriptor 0
    // itself open.
    if (impl_->m_Socket < 0 && impl_->m_Transport.IsOpen()) impl_->m_Socket = ::dup(0);
  }

  std::vector<ComPtr<IMailInfo>> List() {
    std::vector<ComPtr<IMailInfo>> infos;
    EXPECT_EQ(qp::test::ListMailInfos(client_.get(), &infos), S_OK) << impl_->m_LastErrorDescription;
    return infos;
  }

  // A missing object is returned as "(none)", because an empty string is a legitimate result: a
  // message can have no bytes.
  std::string Mail(IMailInfo* info) {
    ComPtr<IMail> mail;
    HRESULT hr = client_->GetMail(info, mail.put());
    EXPECT_EQ(hr, S_OK) << impl_->m_LastErrorDescription;
    return mail ? ContentOf(mail.get()) : "(none)";
  }
};

// The pieces are cut where a reader could go wrong. The size of message 1 arrives as "12" and "0",
// so only the joined line gives 120. The first UIDL piece ends in ".\r\n", which is the end of
// "uid-3." and not the lone dot that closes the answer. UIDL also names the messages in another
// order than LIST, so the two are paired by number.
TEST_F(ScriptedListingTest, Pop3NumbersWithGapsAndOddPieces) {
  Connect(kProtocolPop3, {
                             S::Expect("LIST\r\n"), S::Send("+OK 2 messages\r\n1 12"), S::Pause(30),
                             S::Send("0\r\n3 40\r\n."), S::Pause(30), S::Send("\r\n"),
                             S::Expect("UIDL\r\n"), S::Send("+OK\r\n3 uid-3.\r\n"), S::Pause(30),
                             S::Send("1 uid-1\r\n.\r\n"),
                             S::Expect("RETR 3\r\n"), S::Send("+OK\r\nS: x\r\n\r\n..a\r\n"), S::Pause(30),
                             S::Send(".\r\n"),
                             S::Expect("RETR 1\r\n"), S::Send("+OK\r\n.\r\n"),
                         });
  // The script fixes the order of calls: listing sends LIST and UIDL, then message 3 has to be
  // fetched before message 1.
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  LONG index = 0, size = 0;
  BSTR uidl = nullptr;
  infos[1]->get_Index(&index);
  infos[1]->get_Size(&size);
  infos[1]->get_UIDL(&uidl);
  EXPECT_EQ(index, 3);  // the server's number, not the position
  EXPECT_EQ(size, 40);
  EXPECT_EQ(qp::test::U8(uidl), "uid-3.");
  // The getter gives the string to the caller, who has to free it.
  SysFreeString(uidl);
  // The server doubled the leading dot of the line "..a", so the content has ".a". The closing dot
  // line is not part of the content.
  EXPECT_EQ(Mail(infos[1].get()), "S: x\r\n\r\n.a\r\n");
  EXPECT_EQ(Mail(infos[0].get()), "");  // an empty message ends at once

  ComPtr<IMail> mail;
  // The script has no steps left here, so the null argument must be refused without a command. The
  // low word of 0x80070057 is 0x57, which is 87, the native code checked next.
  EXPECT_EQ(client_->GetMail(nullptr, mail.put()), HRESULT(0x80070057));
  EXPECT_EQ(impl_->m_NativeErrorCode, 87u);
  VARIANT header;
  VariantInit(&header);
  EXPECT_EQ(client_->GetMailHeader(nullptr, &header), HRESULT(0x80070057));
  EXPECT_EQ(impl_->m_NativeErrorCode, 87u);
}

// The body contains a line with the very tag of its own fetch, A0005, and an EXISTS line. Only the
// byte count of the literal tells them from real answers.
TEST_F(ScriptedListingTest, Imap4UntaggedLinesAndTheTagInsideABody) {
  const std::string body = "Subject: t\r\n\r\nA0005 OK not the end\r\n* 3 EXISTS\r\n";
  // The body has 48 bytes, so this text starts with the six characters of "{48}" and CRLF. Cutting
  // it at 20 leaves 14 body bytes, the header and its blank line, in the first piece. The second
  // piece therefore opens with "A0005 OK", just as a tagged line would.
  const std::string literal = "{" + std::to_string(body.size()) + "}\r\n" + body;
  const std::string other = "X: 9\r\n\r\nnine\r\n";
  // Tags are part of the expected text, so a command added or removed in the client shifts the
  // number in the steps after it.
  Connect(kProtocolImap4,
          {
              S::Expect("A0003 SELECT \"INBOX\"\r\n"), S::Send("* 2 EXISTS\r\n* FLAGS (\\Seen)\r\nA0003 OK\r\n"),
              S::Expect("A0004 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
              S::Send("* 1 FETCH (UID 7 RFC822.SIZE 60 FLAGS (\\Seen))\r\n* 3 EXISTS\r\n* 2 FETCH (UID 9 "
                      "RFC822.SIZE 5 FLAGS ())\r\nA0004 OK\r\n"),
              S::Expect("A0005 UID FETCH 7 (BODY.PEEK[])\r\n"),
              S::Send("* 4 EXISTS\r\n* 3 EXPUNGE\r\n* 1 FETCH (UID 7 BODY[] " + literal.substr(0, 20)), S::Pause(30),
              S::Send(literal.substr(20) + ")\r\n* 2 EXISTS\r\nA0005 OK"), S::Pause(30), S::Send(" done\r\n"),
              // The batch: answers out of order, an unsolicited update between.
              S::Expect("A0006 UID FETCH 7,9 (BODY.PEEK[])\r\n"),
              S::Send("* 2 FETCH (UID 9 BODY[] {" + std::to_string(other.size()) + "}\r\n" + other +
                      ")\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 7 BODY[] " + literal +
                      ")\r\nA0006 OK\r\n"),
              // A UID the server no longer has: fewer Mail objects.
              S::Expect("A0007 SELECT \"INBOX\"\r\n"), S::Send("* 2 EXISTS\r\nA0007 OK\r\n"),
              S::Expect("A0008 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
              S::Send("* 1 FETCH (UID 7 RFC822.SIZE 60 FLAGS ())\r\n* 2 FETCH (UID 9 RFC822.SIZE 5 FLAGS ())\r\nA0008 OK\r\n"),
              S::Expect("A0009 UID FETCH 7,9 (BODY.PEEK[HEADER])\r\n"),
              S::Send("* 2 FETCH (UID 9 BODY[HEADER] {8}\r\nX: 9\r\n\r\n)\r\nA0009 OK\r\n"),
          });
  auto infos = List();
  // The EXISTS line between the two FETCH answers announces three messages but adds no entry.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Mail(infos[0].get()), body);

  VARIANT all;
  VariantInit(&all);
  ASSERT_EQ(client_->FetchMails(VARIANT_FALSE, &all), S_OK) << impl_->m_LastErrorDescription;
  // Starting at -1 makes the check below fail if the bound could not be read. An upper bound of 1
  // means two elements.
  LONG upper = -1;
  SafeArrayGetUBound(all.parray, 1, &upper);
  ASSERT_EQ(upper, 1);
  VARIANT* items = nullptr;
  SafeArrayAccessData(all.parray, reinterpret_cast<void**>(&items));
  ComPtr<IMail> first, second;
  // QueryInterface takes a reference of its own, so first and second stay valid after the array is
  // cleared.
  items[0].pdispVal->QueryInterface(IID_IMail, first.put_void());
  items[1].pdispVal->QueryInterface(IID_IMail, second.put_void());
  SafeArrayUnaccessData(all.parray);
  EXPECT_EQ(ContentOf(first.get()), body);  // listing order, whatever the answer order
  EXPECT_EQ(ContentOf(second.get()), other);
  // Clearing releases the array and leaves an empty VARIANT, which the next FetchMails can fill
  // again.
  VariantClear(&all);

  // The first FetchMails used the existing listing and went straight to A0006. After the refresh
  // the script expects SELECT and the listing again, A0007 and A0008, before the headers are
  // fetched.
  ASSERT_EQ(client_->RefreshMailInfos(), S_OK);
  ASSERT_EQ(client_->FetchMails(VARIANT_TRUE, &all), S_OK) << impl_->m_LastErrorDescription;
  SafeArrayGetUBound(all.parray, 1, &upper);
  // Two UIDs were asked for and only 9 was answered. The call still succeeds, and the array has
  // one element instead of an empty place for UID 7.
  EXPECT_EQ(upper, 0);
  VariantClear(&all);
}

// The listing of one message, UID 1, that the GetMail tests below start with.
std::vector<S::Step> ListUidOne() {
  // The steps end with the expected A0005 command and no answer to it. Each caller appends its own
  // answer before connecting, or the client would wait for one.
  return {S::Expect("A0003 SELECT \"INBOX\"\r\n"), S::Send("* 1 EXISTS\r\nA0003 OK\r\n"),
          S::Expect("A0004 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
          S::Send("* 1 FETCH (UID 1 RFC822.SIZE 20 FLAGS ())\r\nA0004 OK\r\n"),
          S::Expect("A0005 UID FETCH 1 (BODY.PEEK[])\r\n")};
}

std::string Literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

// Taking the first body to arrive would return the message with sequence number 9. The UID in the
// answer decides, not the position.
TEST_F(ScriptedListingTest, Imap4GetMailTakesTheBodyOfItsOwnUid) {
  const std::string mine = "Subject: one\r\n\r\nmine\r\n";
  std::vector<S::Step> script = ListUidOne();
  // An unsolicited body of another message, naming no UID, comes first.
  script.push_back(S::Send("* 9 FETCH (BODY[] " + Literal("Subject: nine\r\n\r\nnot mine\r\n") +
                           ")\r\n* 1 FETCH (UID 1 BODY[] " + Literal(mine) + ")\r\nA0005 OK\r\n"));
  Connect(kProtocolImap4, script);
  auto infos = List();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(Mail(infos[0].get()), mine);
}

// The same message is fetched twice, and the second call sends a new command, A0006, so the first
// body is not reused. What differs is the number of bodies without a UID: one is accepted, two are
// refused.
TEST_F(ScriptedListingTest, Imap4GetMailTakesABodyWithoutUidOnlyWhenAlone) {
  const std::string body = "Subject: one\r\n\r\nbody\r\n";
  std::vector<S::Step> script = ListUidOne();
  script.push_back(S::Send("* 1 FETCH (BODY[] " + Literal(body) + ")\r\nA0005 OK\r\n"));
  script.push_back(S::Expect("A0006 UID FETCH 1 (BODY.PEEK[])\r\n"));
  script.push_back(S::Send("* 9 FETCH (BODY[] " + Literal("nine\r\n") + ")\r\n* 1 FETCH (BODY[] " +
                           Literal(body) + ")\r\nA0006 OK\r\n"));
  Connect(kProtocolImap4, script);
  auto infos = List();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(Mail(infos[0].get()), body);  // a server that leaves out the UID
  // Two bodies without a UID: neither is known to be message 1.
  ComPtr<IMail> mail;
  // The second body has the right bytes, but nothing in the answer shows which one was asked for.
  // The call fails and leaves the output pointer empty.
  EXPECT_NE(client_->GetMail(infos[0].get(), mail.put()), S_OK);
  EXPECT_FALSE(mail);
}

}  // namespace
