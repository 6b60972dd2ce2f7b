// Connect with TLS against a real Dovecot, through IDispatch by name: the
// mode chosen by port and by SSLType, the clear greeting and STLS/STARTTLS
// before the handshake, OnSecuring, and the login through TLS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/script_host.h"
#include "tests/client/support/tls_dovecot.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;

// Each case runs a full login with a fresh client against the same running server. The transcript
// fragment shows when TLS began, and the event order shows that it came before the login.
TEST(ConnectTlsDovecot, ImplicitTlsAndTheUpgrades) {
  qp::test::ClientSession session;
  ASSERT_NO_FATAL_FAILURE(session.Open());
  qp::test::DovecotPeer dovecot(qp::test::TlsDovecotOptions());
  ASSERT_NO_FATAL_FAILURE(qp::test::StartTrusted(dovecot));

  struct Case {
    const char* name;
    LONG protocol;
    int port;
    LONG sslType;
    const char* clear;   // what the transcript shows before the handshake
  };
  // With sslType 0 the port decides, and _CreateCredentials follows Connected directly, with no
  // clear greeting between. With 2 the upgrade command and its OK must appear in the clear first.
  const Case cases[] = {
      {"IMAPS by port", kProtocolImap4, dovecot.ImapsPort(), 0, "Connected\r\n_CreateCredentials"},
      {"STARTTLS", kProtocolImap4, dovecot.ImapPort(), 2, "A0001 STARTTLS\r\nA0001 OK"},
      {"POP3S by port", kProtocolPop3, dovecot.Pop3sPort(), 0, "Connected\r\n_CreateCredentials"},
      {"STLS", kProtocolPop3, dovecot.Pop3Port(), 2, "\r\nSTLS\r\n+OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case.
    ASSERT_NO_FATAL_FAILURE(session.NewClient());
    ComPtr<IMailClient>& client = session.client;
    ScriptHost& host = *session.host;
    qp::test::EventSink sink;
    ASSERT_TRUE(sink.Advise(client.get()));
    auto server = qp::test::ClientSession::Settings("localhost", c.port, c.protocol, true);
    ASSERT_TRUE(server);
    // A temporary host is enough to set one property; the value stays in the server object.
    ScriptHost(server.get()).Put("SSLType", Long(c.sslType));

    ASSERT_EQ(host.Call("Connect", {Object(server.get())}), S_OK) << host.description;
    EXPECT_TRUE(static_cast<CMailClient*>(client.get())->m_TlsActive);
    std::string conversation = host.Get("Conversation");
    EXPECT_NE(conversation.find(c.clear), std::string::npos) << conversation;
    EXPECT_EQ(conversation.find("secret"), std::string::npos) << conversation;
    std::vector<std::string> names;
    // Commands, replies and idle calls vary with the server's dialogue, so only the three
    // milestones are compared.
    for (const std::string& name : sink.Names())
      if (name == "OnConnected" || name == "OnSecuring" || name == "OnAuthorized") names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"OnConnected", "OnSecuring", "OnAuthorized"}));
    EXPECT_EQ(host.Call("Close"), S_OK);
    // The sink lives for one pass of the loop, so it is detached before it is destroyed and before
    // the next pass replaces the client.
    sink.Unadvise();
  }
  // The client side goes before the server it talks to.
  session.Drop();
  dovecot.Stop();
}

}  // namespace
