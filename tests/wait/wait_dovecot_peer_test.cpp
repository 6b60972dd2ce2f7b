// The new-mail wait against a real Dovecot, plain and over TLS: a message
// stored by a second session (doveadm) ends the wait, a cancel ends it
// promptly, a silent IDLE is renewed (with a shortened interval), and a
// listing works right after each kind of end.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/peers_dovecot.h"

namespace {

using qp::frame::ComPtr;

// The number goes into both the subject and the body, so message 1, stored before the connect, and
// message 2, stored during a wait, differ.
std::string Message(int n) {
  return "From: ann@example.com\r\nTo: alice@example.com\r\nSubject: note " + std::to_string(n) +
         "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WaitDovecotTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    session_.Open();
    // A fatal failure inside Open only returns from Open, so it is checked here before the client
    // pointers are taken from the session.
    if (HasFatalFailure()) return;
    client_ = session_.client;
    impl_ = session_.impl;
    qp::test::DovecotPeer::Options options;
    options.tls = GetParam();
    dovecot_ = std::make_unique<qp::test::DovecotPeer>(options);
    std::string error;
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
    if (GetParam()) {
      // The peer's CA has to be in the root store before Connect below, which is where the TLS run
      // meets the server's certificate.
      ASSERT_TRUE(qp::test::TrustInRootStore(dovecot_->CaCertificate()));
    }
    // One message is in the mailbox before the client connects, so a listing shows 1 until a test
    // stores another, and 2 afterwards.
    ASSERT_TRUE(dovecot_->SaveMessage("alice", Message(1)));
    int port = GetParam() ? dovecot_->ImapsPort() : dovecot_->ImapPort();
    auto settings = qp::test::ClientSession::Settings("localhost", port, kProtocolImap4, GetParam());
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << session_.host->description;
    ASSERT_EQ(impl_->m_TlsActive, GetParam());
  }
  void TearDown() override {
    // The client's references go before the server stops. The server pointer is still null when
    // SetUp ended early.
    client_.Reset();
    session_.Drop();
    if (dovecot_) dovecot_->Stop();
  }

  bool Wait(LONG millis) {
    // Starts as true, so a call that leaves the result unwritten fails the tests that expect a
    // time-out.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(client_->WaitNewEmail(millis, &result), S_OK) << session_.Description();
    return result == VARIANT_TRUE;
  }

  // The number of messages a fresh listing shows.
  LONG Listed() {
    ComPtr<IMailInfoCollection> list;
    EXPECT_EQ(client_->GetMailInfoList(list.put()), S_OK) << session_.Description();
    // Stays at -1 when no list came back, which matches no expected count.
    LONG count = -1;
    if (list) list->get_Count(&count);
    return count;
  }
  std::string Conversation() { return session_.host->Get("Conversation"); }

  qp::test::ClientSession session_;
  std::unique_ptr<qp::test::DovecotPeer> dovecot_;
  ComPtr<IMailClient> client_;
  CMailClient* impl_ = nullptr;
};

TEST_P(WaitDovecotTest, MailFromASecondSessionEndsTheWait) {
  EXPECT_FALSE(Wait(500)) << "the time-out leaves the IDLE running";
  ASSERT_TRUE(dovecot_->SaveMessage("alice", Message(2)));
  EXPECT_TRUE(Wait(30000)) << Conversation();
  EXPECT_FALSE(impl_->m_WaitState);
  EXPECT_EQ(Listed(), 2);
  // The leading space ties the match to a tagged command line. One match shows that both Wait
  // calls shared a single IDLE, though the first had timed out.
  EXPECT_EQ(Count(Conversation(), " IDLE\r\n"), 1u);
}

TEST_P(WaitDovecotTest, CancelEndsTheWaitPromptly) {
  EXPECT_FALSE(Wait(300));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10)) << "far below the 600 s of an IDLE read";
  EXPECT_FALSE(impl_->m_WaitState);
  std::string conversation = Conversation();
  EXPECT_NE(conversation.find("DONE\r\n"), std::string::npos) << conversation;
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(Listed(), 1) << "nothing of the IDLE is left to confuse later commands";
}

TEST_P(WaitDovecotTest, ASilentIdleIsRenewedAndStillSeesNewMail) {
  // An interval of 400 against a wait of 4500 leaves room for several renewals, and the interval
  // is set before the first wait starts the IDLE.
  impl_->SetIdleRenewalForTesting(400);
  EXPECT_FALSE(Wait(4500));
  std::string conversation = Conversation();
  // The counts are lower bounds because the number of renewals depends on timing. The newest IDLE
  // may still be open, so one DONE is enough for two IDLE commands.
  EXPECT_GE(Count(conversation, " IDLE\r\n"), 2u) << conversation;
  EXPECT_GE(Count(conversation, "DONE\r\n"), 1u) << conversation;
  ASSERT_TRUE(dovecot_->SaveMessage("alice", Message(2)));
  EXPECT_TRUE(Wait(30000)) << Conversation();
  EXPECT_EQ(Listed(), 2);
}

TEST_P(WaitDovecotTest, CloseDuringAWaitLeavesAReconnectableClient) {
  EXPECT_FALSE(Wait(300));
  EXPECT_EQ(client_->Close(), S_OK);
  EXPECT_FALSE(impl_->m_WaitState);
  // Close has to end the running wait as well as the connection. ReConnect and the listing then
  // show that neither blocks a new session on the same client object.
  EXPECT_EQ(client_->ReConnect(), S_OK) << session_.Description();
  EXPECT_EQ(Listed(), 1);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WaitDovecotTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
