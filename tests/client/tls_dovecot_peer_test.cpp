// The TLS channel in real dialogues with Dovecot: implicit TLS (IMAPS,
// POP3S) and the upgrades (STARTTLS, STLS), each with a login, a listing
// and a retrieval through TLS; the fixture's CA is trusted through the
// platform's Root store.
#include <gtest/gtest.h>

#include <string>

#include "client/tls_channel.h"
#include "client/tls_connect.h"
#include "client/transport.h"
#include "platform/tls/tls_status.h"
#include "tests/client/support/recording_transport_host.h"
#include "tests/client/support/tls_dovecot.h"
#include "tests/support/peers_dovecot.h"

namespace qp::client {
namespace {

// Takes the client's TLS stack through whole mail sessions with a live Dovecot that is started
// anew for each test and holds one message for alice. With implicit TLS a test secures the
// connection first and then reads the greeting; with an upgrade it reads the greeting and sends
// the upgrade command in the clear, and secures the connection after the OK. Both ways then run
// the same ImapSession or Pop3Session, which start at the login. The host records the transcript
// and the last native error for the checks.
class Host final : public test::RecordingTransportHost, public TlsHost {
 public:
  Host() : RecordingTransportHost(10) {}
  bool SecuringCancelled() override { return false; }
  void SetNativeError(DWORD code, const char*) override { errorCode = code; }
  DWORD errorCode = 0;
};

// The members depend on those above them, so their order matters: the host has to be there first
// and go last.
struct Connection {
  Host host;
  Transport transport{host};
  TlsChannel tls{transport, host, host};
  ReplyReader reader{transport};
  Connection() { transport.SetReader(&reader); }

  // The line must bring its own CRLF. True means only that a reply arrived, not that the server
  // agreed, so callers check the status where it matters. POP3 has no tags, and its callers pass
  // "*".
  bool Command(bool pop3, const std::string& line, const char* tag, Reply* reply) {
    return transport.SendData(line.data(), line.size()) && reader.ReadReply(pop3, tag, reply);
  }
};

const char kMessage[] = "From: a@example.org\r\nSubject: over TLS\r\n\r\nProtected body.\r\n";

class TlsWithDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    dovecot = std::make_unique<test::DovecotPeer>(test::TlsDovecotOptions());
    // A failed ASSERT inside the helper returns only from the helper. The wrapper ends SetUp as
    // well, so no message is saved to a server that didn't start.
    ASSERT_NO_FATAL_FAILURE(test::StartTrusted(*dovecot));
    ASSERT_TRUE(dovecot->SaveMessage("alice", kMessage));
  }

  // Expects the greeting to have been read already. The tags start at A0002 because the upgrade
  // path has used A0001 for STARTTLS, and the implicit path simply skips that number.
  void ImapSession(Connection& c) {
    Reply reply;
    ASSERT_TRUE(c.Command(false, "A0002 LOGIN \"alice\" \"secret\"\r\n", "A0002", &reply));
    EXPECT_EQ(reply.status, "OK") << reply.text;
    ASSERT_TRUE(c.Command(false, "A0003 SELECT INBOX\r\n", "A0003", &reply));
    EXPECT_NE(reply.Data().find("* 1 EXISTS"), std::string::npos) << reply.text;
    ASSERT_TRUE(c.Command(false, "A0004 UID SEARCH ALL\r\n", "A0004", &reply));
    EXPECT_NE(reply.Data().find("* SEARCH 1"), std::string::npos) << reply.text;
    // PEEK fetches the body without setting the Seen flag, so the message stays as it was for the
    // next session on the same server.
    ASSERT_TRUE(c.Command(false, "A0005 FETCH 1 BODY.PEEK[]\r\n", "A0005", &reply));
    EXPECT_EQ(reply.status, "OK");
    EXPECT_NE(reply.Data().find("Protected body."), std::string::npos) << reply.text;
  }
  // Like ImapSession, it starts after the greeting. It deletes nothing, so the second session of a
  // test finds the same single message.
  void Pop3Session(Connection& c) {
    Reply reply;
    ASSERT_TRUE(c.Command(true, "USER alice\r\n", "*", &reply));
    ASSERT_TRUE(c.Command(true, "PASS secret\r\n", "*", &reply));
    EXPECT_EQ(reply.status, "+OK") << reply.text;
    std::string text;
    ASSERT_TRUE(c.transport.SendData("LIST\r\n", 6));
    // LIST and RETR answer with several lines that end in a lone dot, so the text is read up to
    // that end mark and not as a single reply.
    ASSERT_TRUE(c.reader.ReadUntil("\r\n.\r\n", &text));
    // The line break before the 1 ties the match to a listing line. A message count in the status
    // line, as in "+OK 1 messages", doesn't satisfy it.
    EXPECT_NE(text.find("\r\n1 "), std::string::npos) << text;
    // Emptied so that the check on the message can't be met by anything left from the listing.
    text.clear();
    ASSERT_TRUE(c.transport.SendData("RETR 1\r\n", 8));
    ASSERT_TRUE(c.reader.ReadUntil("\r\n.\r\n", &text));
    EXPECT_NE(text.find("Protected body."), std::string::npos) << text;
  }

  std::unique_ptr<test::DovecotPeer> dovecot;
};

TEST_F(TlsWithDovecot, ImapsAndStartTls) {
  {
    SCOPED_TRACE("IMAPS");
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", dovecot->ImapsPort()));
    ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost")) << std::hex << c.host.errorCode;
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(false, "*", &reply));
    EXPECT_EQ(reply.status, "OK");
    ImapSession(c);
  }
  {
    SCOPED_TRACE("STARTTLS, the address as the name");
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", dovecot->ImapPort()));
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(false, "*", &reply));
    ASSERT_TRUE(c.Command(false, "A0001 STARTTLS\r\n", "A0001", &reply));
    ASSERT_EQ(reply.status, "OK") << reply.text;
    // The name to verify is the address itself, so the certificate has to match as an IP address
    // and not as localhost. No second greeting follows an upgrade, and the session goes straight
    // to the login.
    ASSERT_TRUE(SecureTransport(c.transport, c.tls, "127.0.0.1")) << std::hex << c.host.errorCode;
    ImapSession(c);
    EXPECT_NE(c.host.transcript.find("A0002 LOGIN"), std::string::npos);
  }
}

TEST_F(TlsWithDovecot, Pop3sAndStls) {
  {
    SCOPED_TRACE("POP3S");
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", dovecot->Pop3sPort()));
    ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost")) << std::hex << c.host.errorCode;
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(true, "*", &reply));
    EXPECT_EQ(reply.status, "+OK");
    Pop3Session(c);
  }
  {
    SCOPED_TRACE("STLS");
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", dovecot->Pop3Port()));
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(true, "*", &reply));
    ASSERT_TRUE(c.Command(true, "STLS\r\n", "*", &reply));
    ASSERT_EQ(reply.status, "+OK") << reply.text;
    ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost")) << std::hex << c.host.errorCode;
    Pop3Session(c);
  }
}

// The CA is trusted and the server is the one that passes elsewhere under localhost, which leaves
// the name as the only reason to refuse. An IMAPS server greets inside TLS, so no "* OK" may
// appear in the transcript.
TEST_F(TlsWithDovecot, WrongNameIsRefusedBeforeAnyGreeting) {
  Connection c;
  ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", dovecot->ImapsPort()));
  EXPECT_FALSE(SecureTransport(c.transport, c.tls, "imap.example.org"));
  EXPECT_EQ(c.host.errorCode, tls::SEC_E_WRONG_PRINCIPAL);
  EXPECT_EQ(c.host.transcript.find("* OK"), std::string::npos);
}

}  // namespace
}  // namespace qp::client
