// The client's TLS channel on the transport against scripted TLS servers:
// records split at odd places, a greeting in the segment of the last
// handshake message, plaintext injected after a STARTTLS answer, long
// commands, refusals, the server's close, and the mode by port.
#include "client/tls_channel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/clock.h"
#include "client/tls_connect.h"
#include "client/transport.h"
#include "platform/sys/errortext.h"
#include "platform/sys/lasterror.h"
#include "platform/tls/tls_status.h"
#include "tests/platform/tls/support/tls_socket_server.h"

namespace qp::client {
namespace {

// Runs a Transport, with a TlsChannel and a ReplyReader on top, over a loopback socket against a
// server that follows the dialogue each test gives it. A connecting test opens the socket, may
// talk in the clear first, then calls SecureTransport and goes on with the same SendData and
// ReadReply, now through TLS. The host collects what the stack reports on the way: the transcript,
// the pieces about to be sent and the status of a refused handshake. Tests assert on these as well
// as on the replies. For a handshake to succeed, the test's CA must already be in the Root store.
class Host final : public TransportHost, public TlsHost {
 public:
  Clock& GetClock() const override { return SystemClock(); }
  LONG TransportTimeout() override { return 10; }
  void SetTimedOut() override {}
  bool IdleCancelled() override { return false; }
  // Locked, because one thread may read while another sends, and both add to the transcript. The
  // length bounds the text, so no terminator is relied on.
  void RecordTransportText(const char* text, size_t length) override {
    std::lock_guard<std::mutex> hold(lock);
    transcript.append(text, length);
  }
  // Keeps a copy of each piece offered for sending, so that a test can count and measure them.
  // Returning false lets the send go on.
  bool SendCommandCancelled(const void* bytes, LONG count, bool) override {
    std::lock_guard<std::mutex> hold(lock);
    announced.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return false;
  }
  bool ReceiveResponseCancelled(const void*, LONG, bool) override { return false; }
  bool StreamPieceSentCancelled(LONG) override { return false; }
  bool InReceivingDataStream() override { return false; }
  bool InSendingDataStream() override { return false; }
  bool SecuringCancelled() override { return cancelSecuring; }
  void SetNativeError(DWORD code, const char* label) override {
    errorCode = code;
    // A null label is stored as empty text, since a std::string can't be assigned from a null
    // pointer.
    errorLabel = label ? label : "";
  }

  // Guards transcript and announced. The tests read the two without it only where no second thread
  // is running.
  std::mutex lock;
  std::string transcript;
  std::vector<std::string> announced;
  bool cancelSecuring = false;
  DWORD errorCode = 0;
  std::string errorLabel;
};

// The members are built in this order, each from those above it, and destroyed in reverse, so the
// host outlives everything that reports to it. The channel takes the host twice because it plays
// both roles, TransportHost and TlsHost.
struct Connection {
  Host host;
  Transport transport{host};
  TlsChannel tls{transport, host, host};
  ReplyReader reader{transport};
  // The reader is built from the transport, so the link back to it can be made only once both
  // exist.
  Connection() { transport.SetReader(&reader); }
};

// Gives each test a new CA that the platform trusts and a localhost leaf made under it, so a
// refusal in these tests comes from what the test changes and not from an unknown root.
class TlsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pki.MakeCa(&error)) << error;
    ASSERT_TRUE(pki.MakeLeaf("localhost", {}, &leaf, &error)) << error;
    ASSERT_TRUE(test::TrustInRootStore(pki.CaCertificate()));
  }
  test::TestPki pki;
  test::TestPki::Leaf leaf;
};

TEST_F(TlsClientTest, SplitRecordsAndAGreetingWithTheLastHandshakeMessage) {
  // Four runs, two piece sizes by two protocol versions. A TLS record header is five bytes long,
  // so a first piece of 7 bytes ends two bytes into the record's body, and the channel has to
  // gather many pieces before it has one whole record.
  for (size_t piece : {7, 333}) {
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
      SCOPED_TRACE(testing::Message() << "piece " << piece << " version " << version);
      test::TlsSocketServer server({.leaf = leaf,
                                    .maxVersion = version,
                                    .piece = piece,
                                    .withHandshake = "* OK secured greeting\r\n",
                                    .dialogue = {{"A0001 NOOP\r\n", "* 1 EXISTS\r\nA0001 OK done\r\n"}}});
      Connection c;
      ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
      ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost")) << std::hex << c.host.errorCode;
      EXPECT_TRUE(c.tls.Active());
      Reply reply;
      // Nothing has been sent since the handshake, so this reply can only come from bytes that
      // arrived along with it. A channel that dropped what follows the last handshake message
      // would leave this read waiting until the timeout.
      ASSERT_TRUE(c.reader.ReadReply(false, "*", &reply));
      EXPECT_EQ(reply.text, "* OK secured greeting\r\n");
      ASSERT_TRUE(c.transport.SendData("A0001 NOOP\r\n", 12));
      ASSERT_TRUE(c.reader.ReadReply(false, "A0001", &reply));
      EXPECT_EQ(reply.text, "* 1 EXISTS\r\nA0001 OK done\r\n");
      EXPECT_EQ(server.Finish(), "");
      // Plaintext is what the transcript shows, never ciphertext.
      EXPECT_NE(c.host.transcript.find("Connected\r\n_CreateCredentials for SSL connection\r\n"
                                       "_ClientHandshake for SSL connection\r\n"
                                       "_ClientHandshakeLoop for SSL connection\r\n"
                                       "* OK secured greeting\r\nA0001 NOOP\r\n* 1 EXISTS"),
                std::string::npos)
          << c.host.transcript;
    }
  }
}

TEST_F(TlsClientTest, PlaintextInjectedAfterTheStartTlsAnswerIsNotBelieved) {
  {
    SCOPED_TRACE("in the segment of the answer: dropped");
    // In a dialogue step the first text is what the server waits for and the second its answer. An
    // empty first text makes the server speak first, as for a greeting.
    test::TlsSocketServer server(
        {.leaf = leaf,
         .clear = {{"", "* OK clear greeting\r\n"}, {"A0001 STARTTLS\r\n", "A0001 OK Begin TLS\r\n* OK INJECTED\r\n"}},
         .dialogue = {{"A0002 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1\r\nA0002 OK done\r\n"}}});
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(false, "*", &reply));
    ASSERT_TRUE(c.transport.SendData("A0001 STARTTLS\r\n", 16));
    ASSERT_TRUE(c.reader.ReadReply(false, "A0001", &reply));
    ASSERT_EQ(reply.status, "OK");
    // Shows that the injected line really was read along with the answer and is waiting in the
    // reader. Without this check the test could pass with nothing there to drop.
    ASSERT_EQ(c.reader.CarryOver(), "* OK INJECTED\r\n");
    ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost")) << std::hex << c.host.errorCode;
    ASSERT_TRUE(c.transport.SendData("A0002 CAPABILITY\r\n", 18));
    ASSERT_TRUE(c.reader.ReadReply(false, "A0002", &reply));
    // The whole text is compared, so an injected line that survived the switch to TLS would show
    // up in front of the CAPABILITY data.
    EXPECT_EQ(reply.text, "* CAPABILITY IMAP4rev1\r\nA0002 OK done\r\n");
    EXPECT_EQ(server.Finish(), "");
  }
  {
    SCOPED_TRACE("in a segment of its own: the handshake fails");
    // The injected line is a step of its own after the STLS answer, so it reaches the client where
    // the server's first handshake record should be. Its text is no TLS record, hence the illegal
    // message status below.
    test::TlsSocketServer server({.leaf = leaf,
                                  .clear = {{"", "+OK clear greeting\r\n"},
                                            {"STLS\r\n", "+OK Begin TLS\r\n", 100},
                                            {"", "+OK INJECTED\r\n"}}});
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
    Reply reply;
    ASSERT_TRUE(c.reader.ReadReply(true, "*", &reply));
    ASSERT_TRUE(c.transport.SendData("STLS\r\n", 6));
    ASSERT_TRUE(c.reader.ReadReply(true, "*", &reply));
    EXPECT_FALSE(SecureTransport(c.transport, c.tls, "localhost"));
    EXPECT_EQ(c.host.errorCode, tls::SEC_E_ILLEGAL_MESSAGE);
    EXPECT_EQ(c.host.errorLabel, "SSL");
    EXPECT_FALSE(c.tls.Active());
    c.transport.Close();
    // The result is not compared, because the client has given up in the middle of the handshake
    // and the script can't have run to its end.
    server.Finish();
  }
}

TEST_F(TlsClientTest, ALongCommandGoesOutAsSeveralAnnouncedRecords) {
  // The text before the filler has 19 characters and the line end 2, so the filler of 40000 - 21
  // makes the command exactly 40000 bytes long.
  std::string command = "A0001 APPEND INBOX " + std::string(40000 - 21, 'x') + "\r\n";
  test::TlsSocketServer server({.leaf = leaf, .dialogue = {{command, "A0001 OK done\r\n"}}});
  Connection c;
  ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
  ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost"));
  c.host.transcript.clear();
  ASSERT_TRUE(c.transport.SendData(command.data(), command.size()));
  Reply reply;
  ASSERT_TRUE(c.reader.ReadReply(false, "A0001", &reply));
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(server.Plaintext(), command);
  // The list was not cleared after the handshake, so a count of 3 also shows that handshake
  // messages are not announced as commands.
  ASSERT_EQ(c.host.announced.size(), 3u);
  EXPECT_EQ(c.host.announced[0].size(), 16383u);
  // Two full pieces of 16383 bytes carry 32766, which leaves 7234 for the third.
  EXPECT_EQ(c.host.announced[2].size(), 40000u - 2 * 16383u);
  EXPECT_EQ(c.host.transcript, command + "A0001 OK done\r\n");
}

TEST_F(TlsClientTest, MaskedCredentialsAndTheServersClose) {
  test::TlsSocketServer server(
      {.leaf = leaf, .dialogue = {{"PASS secret\r\n", "+OK in\r\n"}}, .closeNotify = true});
  Connection c;
  ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
  ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost"));
  c.host.transcript.clear();
  // The third argument is what the transcript gets in place of the bytes sent. The server's
  // dialogue still expects the real password, so the reply proves that the mask stayed local.
  ASSERT_TRUE(c.transport.SendData("PASS secret\r\n", 13, "PASS ******\r\n"));
  Reply reply;
  ASSERT_TRUE(c.reader.ReadReply(true, "*", &reply));
  EXPECT_EQ(c.host.transcript, "PASS ******\r\n+OK in\r\n");
  // The server has no more to say and closes with a close notification, so this read fails and
  // leaves its reason as the last error. That has to be examined before another call replaces it.
  EXPECT_FALSE(c.reader.ReadReply(true, "*", &reply));
  EXPECT_EQ(sys::GetLastError(), tls::SEC_E_CONTEXT_EXPIRED);
  // The status has its top bit set, so it is negative as a LONG. DWORD is unsigned and would never
  // compare below zero without the cast.
  EXPECT_LT(static_cast<LONG>(sys::GetLastError()), 0);
  server.Finish();
}

TEST_F(TlsClientTest, AReadWaitingOnOneThreadLetsAnotherSend) {
  // As in the new-mail wait: the worker waits for the server while the
  // owner sends DONE, which is what makes the server answer.
  test::TlsSocketServer server({.leaf = leaf, .dialogue = {{"DONE\r\n", "A0001 OK idle done\r\n"}}});
  Connection c;
  ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
  ASSERT_TRUE(SecureTransport(c.transport, c.tls, "localhost"));
  Reply reply;
  bool read = false;
  // The worker writes read and reply, and the main thread looks at them only after the join, so
  // they need no lock.
  std::thread worker([&] { read = c.reader.ReadReply(false, "A0001", &reply); });
  // If a waiting read held a lock that sending needs, this call would wait for the read, the read
  // for the server, and the server for DONE, until the timeout broke the circle.
  EXPECT_TRUE(c.transport.SendData("DONE\r\n", 6));
  worker.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(reply.status, "OK");
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(TlsClientTest, RefusedCertificatesStoreTheirStatusUnderSsl) {
  // Each case spoils one thing, the name asked for, the validity period or the key usage, and
  // expects the status that belongs to it.
  struct Case {
    const char* name;
    test::TestPki::LeafOptions options;
    const char* target;
    DWORD status;
  };
  const Case cases[] = {
      {"wrong-name", {}, "mail.example.org", tls::SEC_E_WRONG_PRINCIPAL},
      {"expired", {.expired = true}, "localhost", tls::SEC_E_CERT_EXPIRED},
      {"client-usage", {.extendedKeyUsage = "clientAuth"}, "localhost", tls::SEC_E_CERT_WRONG_USAGE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::TestPki::Leaf made;
    std::string error;
    ASSERT_TRUE(pki.MakeLeaf(k.name, k.options, &made, &error)) << error;
    test::TlsSocketServer server({.leaf = made, .withHandshake = "* OK never read\r\n"});
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
    EXPECT_FALSE(SecureTransport(c.transport, c.tls, k.target));
    EXPECT_EQ(c.host.errorCode, k.status);
    EXPECT_EQ(c.host.errorLabel, "SSL");
    EXPECT_NE(sys::SystemErrorText(k.status), "");
    // The server sends its greeting together with the end of its handshake. A refused certificate
    // must keep that text from being taken as a reply or recorded.
    EXPECT_EQ(c.host.transcript.find("never read"), std::string::npos);
    c.transport.Close();
    server.Finish();
  }
}

// Without the fixture, because its SetUp would put the CA in the Root store, and the first block
// needs one that is not trusted.
TEST(TlsClient, UnknownCaAndCancelledSecuring) {
  test::TestPki pki;
  test::TestPki::Leaf leaf;
  std::string error;
  ASSERT_TRUE(pki.MakeCa(&error)) << error;
  ASSERT_TRUE(pki.MakeLeaf("localhost", {}, &leaf, &error)) << error;
  {
    test::TlsSocketServer server({.leaf = leaf});
    Connection c;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
    EXPECT_FALSE(SecureTransport(c.transport, c.tls, "localhost"));
    EXPECT_EQ(c.host.errorCode, tls::SEC_E_UNTRUSTED_ROOT);
    EXPECT_EQ(c.host.errorLabel, "SSL");
    c.transport.Close();
    server.Finish();
  }
  {
    test::TlsSocketServer server({.leaf = leaf});
    Connection c;
    c.host.cancelSecuring = true;
    ASSERT_TRUE(c.transport.SocketConnect("127.0.0.1", server.port()));
    EXPECT_FALSE(SecureTransport(c.transport, c.tls, "localhost"));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_CANCELLED);
    // The cancel takes effect before the handshake begins. The search text is also the start of
    // the _ClientHandshakeLoop line, so it rules out both.
    EXPECT_EQ(c.host.transcript.find("_ClientHandshake"), std::string::npos);
    c.transport.Close();
    server.Finish();
  }
}

TEST(TlsClient, ModeByPort) {
  struct Case {
    LONG type;
    bool pop3;
    LONG port;
    LONG mode;
  };
  // The automatic type gives kConnectTls only for a protocol's own clear port, 110 for POP3 and
  // 143 for IMAP4. Other pairs give kConnectSsl, even the two clear ports swapped. An explicit
  // type wins over the port, as with kConnectTls on 995.
  const Case cases[] = {
      {kTlsAutomatic, true, 110, kConnectTls},  {kTlsAutomatic, false, 143, kConnectTls},
      {kTlsAutomatic, true, 995, kConnectSsl},  {kTlsAutomatic, false, 993, kConnectSsl},
      {kTlsAutomatic, false, 110, kConnectSsl}, {kTlsAutomatic, true, 143, kConnectSsl},
      {kConnectTls, true, 995, kConnectTls},    {kConnectSsl, false, 143, kConnectSsl},
  };
  for (const Case& k : cases) EXPECT_EQ(ChooseTlsMode(k.type, k.pop3, k.port), k.mode) << k.port;
}

}  // namespace
}  // namespace qp::client
