// The client channel against an OpenSSL server of the test, both driven
// through memory, so every split of the byte stream and every verdict is
// reproducible without a socket.
#include "platform/tls/tls_channel.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "platform/sys/lasterror.h"
#include "tests/platform/tls/support/test_pki.h"

namespace qp::tls {
namespace {

// Runs the client channel through handshake, reads, writes, refusals and close against an OpenSSL
// server in the same thread. MemoryServer holds the server's end behind two memory BIOs; Link
// carries the client's output to it, lets it step, and queues its answer until the client is
// handed the next piece. Nothing moves unless a test or Link drives it, so the order of calls
// decides what each side has seen. The fixture makes a new CA and server certificate for each
// test, and the CA counts as unknown until Trust is called.
class MemoryServer {
 public:
  MemoryServer(const test::TestPki::Leaf& leaf, int maxVersion, bool askClientCertificate) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(ctx_, maxVersion);
    // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(ctx_, leaf.certificate.c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx_, leaf.key.c_str(), SSL_FILETYPE_PEM), 1);
    // Asked for, not required: the client goes on without one.
    static const unsigned char kSessionContext[] = "qp-test";
    // OpenSSL refuses to resume a session on a server that asks for client certificates unless
    // this context is set. The - 1 leaves out the terminating zero.
    SSL_CTX_set_session_id_context(ctx_, kSessionContext, sizeof kSessionContext - 1);
    if (askClientCertificate) SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // The SSL object owns both BIOs from here on, so the destructor frees the SSL and the context
    // but not the BIOs.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
  }
  ~MemoryServer() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  void Put(const std::string& bytes) { BIO_write(in_, bytes.data(), static_cast<int>(bytes.size())); }
  std::string Take() {
    char* data = nullptr;
    long n = BIO_get_mem_data(out_, &data);
    // data points into the BIO's own buffer, so the bytes are copied before the reset discards
    // them.
    std::string bytes(data, static_cast<size_t>(n > 0 ? n : 0));
    (void)BIO_reset(out_);
    return bytes;
  }
  // Handshake or read progress; the text read is appended to received.
  void Step() {
    // A handshake that completes here goes straight on to reading, because application data may
    // already have arrived with its last message. Results are not checked: waiting for more input
    // is normal, and a failure shows in the client's status.
    if (!SSL_is_init_finished(ssl_)) {
      SSL_do_handshake(ssl_);
      ERR_clear_error();
      if (!SSL_is_init_finished(ssl_)) return;
    }
    char buffer[4096];
    size_t got = 0;
    while (SSL_read_ex(ssl_, buffer, sizeof buffer, &got) == 1) received.append(buffer, got);
    // The error queue belongs to the thread, not to this SSL object, so an entry left behind could
    // confuse a later SSL_get_error on another one.
    ERR_clear_error();
  }
  void Write(const std::string& text) { ASSERT_EQ(SSL_write(ssl_, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size())); }
  SSL* Ssl() { return ssl_; }
  std::string received;

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

// Carries the bytes between client and server, the server's in pieces of
// the given size (0: whole), as a network that splits records would.
class Link {
 public:
  Link(ClientChannel& client, MemoryServer& server, size_t piece) : client_(client), server_(server), piece_(piece) {}

  // The server's answer goes behind whatever the client has not read yet, which keeps the byte
  // stream in order.
  void ToServer() {
    std::string bytes;
    client_.TakeOutput(&bytes);
    if (!bytes.empty()) server_.Put(bytes);
    server_.Step();
    queued_ += server_.Take();
  }
  // Hands the client the next piece of what the server sent; false when
  // nothing is left.
  bool NextPieceToClient() {
    if (queued_.empty()) return false;
    // With a piece of 5 and 12 bytes queued, the client gets 5, 5 and then 2.
    size_t n = piece_ == 0 || piece_ > queued_.size() ? queued_.size() : piece_;
    client_.PutReceived(queued_.data(), n);
    // The client was given a pointer into this string, so it must have taken the bytes by the time
    // PutReceived returns.
    queued_.erase(0, n);
    return true;
  }
  DWORD Handshake() {
    // The limit turns an exchange that never settles into a failure and not a hang. It is high
    // because a piece size of 1 costs about one round for each byte from the server.
    for (int round = 0; round < 100000; ++round) {
      DWORD status = client_.Handshake();
      // Comes before the status check so that the client's last message still reaches the server
      // when the handshake has just ended.
      ToServer();
      if (status != SEC_I_CONTINUE_NEEDED) return status;
      if (!NextPieceToClient()) return SEC_I_CONTINUE_NEEDED;
    }
    return SEC_E_INTERNAL_ERROR;
  }
  // Reads until text has arrived (or the client stops), answering what the
  // client has to send after each read.
  DWORD ReadUntil(size_t length, std::string* text) {
    // length counts what text already holds on entry. After SEC_E_OK the client is read again
    // without new bytes, as it may have kept a further record; the next piece is handed over only
    // when it reports an incomplete message.
    for (int round = 0; round < 100000 && text->size() < length; ++round) {
      DWORD status = client_.Read(text);
      ToServer();
      if (status == SEC_E_OK) continue;
      if (status != SEC_E_INCOMPLETE_MESSAGE) return status;
      if (!NextPieceToClient()) return status;
    }
    return SEC_E_OK;
  }
  // A write that meets a renegotiation still running reads the server's
  // answer first (kept in *early) and then goes out.
  DWORD Write(const std::string& text, std::string* early) {
    // Each round offers the whole text again, so a write answered with SEC_I_RENEGOTIATE must not
    // have sent any of it.
    for (int round = 0; round < 100000; ++round) {
      DWORD status = client_.Write(text.data(), text.size());
      ToServer();
      if (status != SEC_I_RENEGOTIATE) return status;
      DWORD read = client_.Read(early);
      ToServer();
      if (read == SEC_E_INCOMPLETE_MESSAGE && !NextPieceToClient()) return read;
    }
    return SEC_E_INTERNAL_ERROR;
  }
  void ServerSends(const std::string& text) {
    server_.Write(text);
    queued_ += server_.Take();
  }
  std::string& Queued() { return queued_; }

 private:
  ClientChannel& client_;
  MemoryServer& server_;
  size_t piece_;
  std::string queued_;
};

class TlsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pki.MakeCa(&error)) << error;
    ASSERT_TRUE(pki.MakeLeaf("server", {}, &leaf, &error)) << error;
  }
  void Trust() { ASSERT_TRUE(test::TrustInRootStore(pki.CaCertificate())); }

  test::TestPki pki;
  test::TestPki::Leaf leaf;
};

TEST_F(TlsChannelTest, HandshakeAndDataAtOddSplits) {
  Trust();
  // Pieces of 1 and 3 cut even the five-byte record header; 0 hands over everything at once.
  for (size_t piece : {0, 1, 3, 7, 13, 517}) {
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
      SCOPED_TRACE(testing::Message() << "piece " << piece << " version " << version);
      MemoryServer server(leaf, version, false);
      ClientChannel client;
      ASSERT_TRUE(client.Start("localhost"));
      Link link(client, server, piece);
      ASSERT_EQ(link.Handshake(), SEC_E_OK);
      // Two records at once: the first read gives the first only, the second
      // comes from the kept bytes.
      link.ServerSends("* OK first\r\n");
      link.ServerSends("* OK second\r\n");
      std::string text;
      ASSERT_EQ(link.ReadUntil(12, &text), SEC_E_OK);
      EXPECT_EQ(text, "* OK first\r\n");
      // Empties the queue into the client, so the direct Read below has to work from what the
      // channel holds.
      while (link.NextPieceToClient()) {
      }
      text.clear();
      ASSERT_EQ(client.Read(&text), SEC_E_OK);
      EXPECT_EQ(text, "* OK second\r\n");

      ASSERT_EQ(client.Write("A0001 NOOP\r\n", 12), SEC_E_OK);
      link.ToServer();
      EXPECT_EQ(server.received, "A0001 NOOP\r\n");
    }
  }
}

TEST_F(TlsChannelTest, CertificateRefusals) {
  struct Case {
    const char* name;
    test::TestPki::LeafOptions options;
    const char* target;
    bool trusted;
    DWORD status;
  };
  const Case cases[] = {
      {"unknown-ca", {}, "localhost", false, SEC_E_UNTRUSTED_ROOT},
      {"wrong-name", {}, "mail.example.org", true, SEC_E_WRONG_PRINCIPAL},
      {"wrong-address", {}, "127.0.0.2", true, SEC_E_WRONG_PRINCIPAL},
      {"expired", {.expired = true}, "localhost", true, SEC_E_CERT_EXPIRED},
      {"client-usage", {.extendedKeyUsage = "clientAuth"}, "localhost", true, SEC_E_CERT_WRONG_USAGE},
      {"address-ok", {}, "127.0.0.1", true, SEC_E_OK},
  };
  // Trust lasts for the rest of the test once given, so rows that need an unknown CA must come
  // before the trusted ones.
  bool trusted = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trusted && !trusted) {
      Trust();
      trusted = true;
    }
    test::TestPki::Leaf made;
    std::string error;
    ASSERT_TRUE(pki.MakeLeaf(c.name, c.options, &made, &error)) << error;
    MemoryServer server(made, TLS1_3_VERSION, false);
    ClientChannel client;
    ASSERT_TRUE(client.Start(c.target));
    Link link(client, server, 0);
    EXPECT_EQ(link.Handshake(), c.status);
  }
}

TEST_F(TlsChannelTest, ServerCloseIsTheNegativeContextExpiredStatus) {
  Trust();
  MemoryServer server(leaf, TLS1_3_VERSION, false);
  ClientChannel client;
  ASSERT_TRUE(client.Start("localhost"));
  Link link(client, server, 0);
  ASSERT_EQ(link.Handshake(), SEC_E_OK);
  // 0 means the server's close message was written but the client's has not come back.
  ASSERT_EQ(SSL_shutdown(server.Ssl()), 0);
  // The close message was produced outside Link, so it has to be queued by hand.
  link.Queued() += server.Take();
  std::string text;
  DWORD status = link.ReadUntil(1, &text);
  EXPECT_EQ(status, 0x80090317u);
  // The top bit makes the status negative as a LONG; the informational form 0x00090317 would be
  // positive and pass for success.
  EXPECT_LT(static_cast<LONG>(status), 0);
}

TEST_F(TlsChannelTest, RenegotiationKeyUpdateAndClientCertificateRequest) {
  Trust();
  {
    SCOPED_TRACE("renegotiation asked by the server, client certificate asked for");
    MemoryServer server(leaf, TLS1_2_VERSION, true);
    ClientChannel client;
    ASSERT_TRUE(client.Start("localhost"));
    Link link(client, server, 5);
    ASSERT_EQ(link.Handshake(), SEC_E_OK);
    ASSERT_EQ(SSL_renegotiate(server.Ssl()), 1);
    // SSL_renegotiate only schedules the request; this call writes it. ServerSends then queues it
    // ahead of the text, so the client meets the request first.
    SSL_do_handshake(server.Ssl());
    ERR_clear_error();
    link.ServerSends("+OK after\r\n");
    std::string text;
    ASSERT_EQ(link.ReadUntil(11, &text), SEC_E_OK);
    EXPECT_EQ(text, "+OK after\r\n");
    std::string early;
    ASSERT_EQ(link.Write("QUIT\r\n", &early), SEC_E_OK);
    EXPECT_EQ(early, "");
    EXPECT_EQ(server.received, "QUIT\r\n");
    EXPECT_EQ(SSL_renegotiate_pending(server.Ssl()), 0);
    // With nothing pending, a count of 1 shows that the renegotiation ran to its end exactly once.
    EXPECT_EQ(SSL_num_renegotiations(server.Ssl()), 1);
  }
  {
    SCOPED_TRACE("TLS 1.3 key update that asks for the client's");
    MemoryServer server(leaf, TLS1_3_VERSION, true);
    ClientChannel client;
    ASSERT_TRUE(client.Start("localhost"));
    Link link(client, server, 0);
    ASSERT_EQ(link.Handshake(), SEC_E_OK);
    ASSERT_EQ(SSL_key_update(server.Ssl(), SSL_KEY_UPDATE_REQUESTED), 1);
    // The scheduled key update goes out with this write, ahead of the text, which is then
    // encrypted with the new keys.
    link.ServerSends("* OK updated\r\n");
    std::string text;
    ASSERT_EQ(link.ReadUntil(14, &text), SEC_E_OK);
    ASSERT_EQ(client.Write("A1 NOOP\r\n", 9), SEC_E_OK);
    link.ToServer();
    EXPECT_EQ(server.received, "A1 NOOP\r\n");
    EXPECT_EQ(SSL_get_key_update_type(server.Ssl()), SSL_KEY_UPDATE_NONE);
  }
}

TEST_F(TlsChannelTest, StartRefusesAnEmptyTarget) {
  ClientChannel client;
  EXPECT_FALSE(client.Start(""));
  // Without a name there is nothing to match a certificate against, so Start fails before any
  // bytes are exchanged and leaves the reason in the thread's last error.
  EXPECT_EQ(sys::GetLastError(), SEC_E_WRONG_PRINCIPAL);
}

}  // namespace
}  // namespace qp::tls
