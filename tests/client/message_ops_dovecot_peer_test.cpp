// Message operations, quit and append against a real Dovecot; every
// effect is checked with doveadm.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "base/byte_variant.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/mail_listing.h"
#include "tests/client/support/script_host.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::ClientSession;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;

// Gives each test its own server with three messages for alice and a client session to reach it.
class MessageOpsDovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside Open would only leave Open itself; the wrapper makes it end the setup
    // as well.
    ASSERT_NO_FATAL_FAILURE(session_.Open());
    std::string error;
    ASSERT_TRUE(dovecot_.Start(&error)) << error;
    // The tests count on this order: message m1 gets UID 1 and is infos[0] in a listing, m2 is UID
    // 2 and infos[1], m3 is UID 3 and infos[2].
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(dovecot_.SaveMessage("alice", "From: a@example.com\r\nSubject: m" + std::to_string(i) +
                                                    "\r\n\r\nbody " + std::to_string(i) + "\r\n"));
  }
  void TearDown() override {
    // The client lets go of its connection before the server is stopped.
    session_.Drop();
    dovecot_.Stop();
  }

  // Each connect is made by a new client.
  void Connect(LONG protocol) {
    ASSERT_NO_FATAL_FAILURE(session_.NewClient());
    int port = protocol == kProtocolPop3 ? dovecot_.Pop3Port() : dovecot_.ImapPort();
    auto settings = ClientSession::Settings("127.0.0.1", port, protocol);
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << host_->description;
  }

  // A failed listing is recorded but does not stop the test, so callers check the size before they
  // index the result.
  std::vector<ComPtr<IMailInfo>> List() {
    std::vector<ComPtr<IMailInfo>> infos;
    EXPECT_EQ(qp::test::ListMailInfos(client_.get(), &infos), S_OK) << host_->Get("LastErrorDescription");
    return infos;
  }

  // The path is in the server's own form, modified UTF-7: "Entw&APw-rfe" names the mailbox that
  // doveadm is given in UTF-8 as "Entw\xc3\xbcrfe".
  ComPtr<IImap4Folder> Folder(const char* serverPath) { return qp::test::Imap4FolderAt(serverPath); }

  // "uid flags" per line of doveadm's view of a mailbox.
  std::string Flags(const char* mailbox = "INBOX") {
    std::string out;
    // The flow format prints name=value pairs, one message to a line, such as "uid=2 flags=\Seen".
    // This reads the server's state without going through the client under test.
    EXPECT_EQ(dovecot_.Doveadm({"-f", "flow", "fetch", "-u", "alice", "uid flags", "mailbox", mailbox, "all"}, &out),
              0);
    return out;
  }
  std::string Field(const char* field, const char* mailbox) {
    std::string out;
    EXPECT_EQ(dovecot_.Doveadm({"-f", "flow", "fetch", "-u", "alice", field, "mailbox", mailbox, "all"}, &out), 0);
    return out;
  }

  ClientSession session_;
  qp::test::DovecotPeer dovecot_;
  // The session's members under the names the tests use.
  ComPtr<IMailClient>& client_ = session_.client;
  // Being references, these two follow the session when it replaces its client or host.
  std::unique_ptr<ScriptHost>& host_ = session_.host;
};

TEST_F(MessageOpsDovecotTest, Pop3DeleteIsUndoneByRsetAndCommittedByQuit) {
  Connect(kProtocolPop3);
  auto infos = List();
  ASSERT_EQ(infos.size(), 3u);
  // The server only marks the message. Reset takes the mark back, so the later delete of message 2
  // is the one left for Quit to commit.
  EXPECT_EQ(client_->Delete(infos[0].get()), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_EQ(client_->Reset(), S_OK);
  EXPECT_EQ(client_->Delete(infos[1].get()), S_OK);
  EXPECT_EQ(client_->NOOP(), S_OK);
  EXPECT_EQ(client_->Quit(), S_OK) << host_->Get("LastErrorDescription");
  std::string left = Flags();
  // The space after the number keeps "uid=1 " from matching a UID such as 10.
  EXPECT_NE(left.find("uid=1 "), std::string::npos) << left;
  EXPECT_EQ(left.find("uid=2 "), std::string::npos) << left;
  EXPECT_NE(left.find("uid=3 "), std::string::npos) << left;
}

TEST_F(MessageOpsDovecotTest, Imap4OperationsAndQuitExpunge) {
  ASSERT_EQ(dovecot_.Doveadm({"mailbox", "create", "-u", "alice", "Archive/2024", "Entw\xc3\xbcrfe"}), 0);
  Connect(kProtocolImap4);
  auto infos = List();
  ASSERT_EQ(infos.size(), 3u);
  // A second session expunges the first message between listing and use.
  ASSERT_EQ(dovecot_.Doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "1"}), 0);
  // Messages have to be addressed by UID. UID 2 was second in the listing, but once message 1 is
  // gone it is first, and position 2 would be UID 3.
  EXPECT_EQ(client_->MarkAsRead(infos[1].get(), VARIANT_TRUE), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_EQ(host_->Call("ChangeMailFlags", {Object(infos[2].get()), Text("(\\Flagged $Work)")}), S_OK)
      << host_->description;
  EXPECT_EQ(client_->Delete(infos[0].get()), S_OK) << "the UID is gone: nothing else is touched";
  std::string flags = Flags();
  EXPECT_NE(flags.find("uid=2 flags=\\Seen"), std::string::npos) << flags;
  EXPECT_NE(flags.find("uid=3 flags=\\Flagged $Work"), std::string::npos) << flags;
  // Neither remaining message was marked in place of the missing one.
  EXPECT_EQ(flags.find("Deleted"), std::string::npos) << flags;

  EXPECT_EQ(client_->Copy(infos[1].get(), Folder("Archive/2024").get()), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_EQ(client_->Move(infos[2].get(), Folder("Entw&APw-rfe").get()), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_NE(Field("hdr.subject", "Archive/2024").find("m2"), std::string::npos);
  EXPECT_NE(Field("hdr.subject", "Entw\xc3\xbcrfe").find("m3"), std::string::npos);
  // Move copies the message and marks the original, which stays in INBOX until Quit. Cutting the
  // text at "uid=3 " makes sure that the \Deleted found belongs to that message.
  std::string moved = Flags();
  moved = moved.substr(moved.find("uid=3 "));
  EXPECT_NE(moved.find("\\Deleted"), std::string::npos) << moved;

  // Undelete removes \Deleted again, and marking as unread removes the \Seen set earlier, so UID 2
  // ends with an empty flag list and survives the expunge.
  EXPECT_EQ(client_->Delete(infos[1].get()), S_OK);
  EXPECT_EQ(client_->Undelete(infos[1].get()), S_OK);
  EXPECT_EQ(client_->MarkAsRead(infos[1].get(), VARIANT_FALSE), S_OK);
  EXPECT_NE(Flags().find("uid=2 flags=\n"), std::string::npos) << Flags();
  EXPECT_EQ(client_->Quit(), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_EQ(Flags(), "uid=2 flags=\n") << "EXPUNGE on Quit removes the moved message";
}

TEST_F(MessageOpsDovecotTest, Imap4LogoutDoesNotExpunge) {
  Connect(kProtocolImap4);
  auto infos = List();
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(client_->Delete(infos[0].get()), S_OK);
  // Logout ends the session as Quit does but leaves the marked message in the mailbox, still
  // flagged \Deleted.
  EXPECT_EQ(client_->Logout(), S_OK) << host_->Get("LastErrorDescription");
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  EXPECT_NE(Flags().find("uid=1 flags=\\Deleted"), std::string::npos) << Flags();
}

TEST_F(MessageOpsDovecotTest, AppendBytesStringAndFileWithFlagsAndDate) {
  ASSERT_EQ(dovecot_.Doveadm({"mailbox", "create", "-u", "alice", "Archive/2024", "Entw\xc3\xbcrfe"}), 0);
  Connect(kProtocolImap4);
  const std::string message = "From: b@example.com\r\nSubject: appended\r\n\r\nline\r\n";
  VARIANT bytes;
  VariantInit(&bytes);
  ASSERT_TRUE(BytesToVariant(message.data(), static_cast<LONG>(message.size()), &bytes));
  EXPECT_EQ(client_->Append(Folder("Archive/2024").get(), bytes), S_OK) << host_->Get("LastErrorDescription");
  VariantClear(&bytes);

  // A string's two-byte units are the bytes (ASCII text: "X\0" pairs
  // are what a host gets; here the units hold the message bytes pairwise).
  std::string even = message + (message.size() % 2 ? " " : "");
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // Copies the raw bytes without widening them, so the 48 bytes become 24 units.
  text.bstrVal = SysAllocStringByteLen(even.data(), static_cast<UINT>(even.size()));
  // The date counts days from 30 December 1899: 45356.5 is noon on 5 March 2024. Noon keeps the
  // day the same under time zone shifts of less than twelve hours.
  EXPECT_EQ(host_->Call("AppendEx", {Object(Folder("Entw&APw-rfe").get()), text, Text("(\\Seen \\Flagged)"),
                                     [] { VARIANT d; VariantInit(&d); d.vt = VT_DATE; d.date = 45356.5; return d; }()}),
            S_OK)
      << host_->description;

  qp::test::TempDir dir;
  qp::test::WriteFile(dir.file("m.eml"), message);
  VARIANT fromFile;
  VariantInit(&fromFile);
  std::string read = qp::test::ReadFile(dir.file("m.eml"));
  ASSERT_TRUE(BytesToVariant(read.data(), static_cast<LONG>(read.size()), &fromFile));
  EXPECT_EQ(client_->Append(Folder("INBOX").get(), fromFile), S_OK) << host_->Get("LastErrorDescription");
  VariantClear(&fromFile);

  // The virtual size counts line ends as CRLF, so it equals the 48 bytes sent and shows that
  // nothing was added or lost.
  EXPECT_EQ(Field("size.virtual", "Archive/2024"), "size.virtual=" + std::to_string(message.size()) + "\n");
  std::string drafts = Field("flags date.received", "Entw\xc3\xbcrfe");
  EXPECT_NE(drafts.find("\\Seen"), std::string::npos) << drafts;
  EXPECT_NE(drafts.find("\\Flagged"), std::string::npos) << drafts;
  EXPECT_NE(drafts.find("2024-03-05"), std::string::npos) << drafts;
  // Only the append from the file went to INBOX: three messages plus one make four.
  EXPECT_EQ(List().size(), 4u) << "the listing is read again after an append";
}

}  // namespace
