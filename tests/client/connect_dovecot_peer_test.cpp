// Connect, the logins, Close and ReConnect against a real Dovecot, through
// IDispatch by name as a script host drives the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;

// Values for the AuthType property. The same value can mean another mechanism on each protocol:
// kCramMd5 gives APOP on POP3 and CRAM-MD5 on IMAP4.
enum Auth : LONG { kLogin = 0, kCramMd5 = 1, kXOAuth2 = 3 };

// One login attempt. In the test of wrong secrets, sent holds the start of the server's refusal
// instead of a transcript line.
struct Login {
  const char* name;
  LONG protocol;
  LONG authType;
  const char* secret;  // password, or the token for XOAUTH2
  const char* sent;    // a line of the transcript that proves the mechanism
};

// Gives each test a running server, the registered module and COM. Connect makes a new client for
// every attempt, so no connection, transcript or event carries over from one login to the next.
class ConnectDovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    // Registration comes before any object is made, because Settings creates the mail server
    // object by its class id.
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    std::string error;
    ASSERT_TRUE(dovecot_.Start(&error)) << error;
  }
  void TearDown() override {
    // The client goes first, while its server still runs and COM is still up; interface pointers
    // must not outlive CoUninitialize.
    DropClient();
    dovecot_.Stop();
    CoUninitialize();
  }

  // Replaces the client together with its script host and event sink. The recorded events are
  // cleared before the sink is attached, so the list holds only what this client fires.
  void NewClient() {
    DropClient();
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client_.put_void()), S_OK);
    host_ = std::make_unique<ScriptHost>(client_.get());
    sink_.events.clear();
    ASSERT_TRUE(sink_.Advise(client_.get()));
  }
  // The sink is detached while the client still exists, and the script host goes before the client
  // it drives. This also runs before the first client is made, so each step has to cope with
  // having nothing to drop.
  void DropClient() {
    sink_.Unadvise();
    host_.reset();
    client_.Reset();
  }

  // Fills the settings through named properties, as a script would. The port follows the protocol,
  // the user is always alice, and an XOAUTH2 token travels in the Password property like any other
  // secret.
  ComPtr<IMailServer> Settings(LONG protocol, LONG authType, const char* secret) {
    ComPtr<IMailServer> server;
    EXPECT_EQ(CoCreateInstance(CLSID_MailServer, nullptr, CLSCTX_ALL, IID_IMailServer, server.put_void()), S_OK);
    ScriptHost settings(server.get());
    settings.Put("Server", Text("127.0.0.1"));
    settings.Put("Port", Long(protocol == kProtocolPop3 ? dovecot_.Pop3Port() : dovecot_.ImapPort()));
    settings.Put("Protocol", Long(protocol));
    settings.Put("AuthType", Long(authType));
    settings.Put("User", Text("alice"));
    settings.Put("Password", Text(secret));
    return server;
  }

  // Connect on a new client; the raised status when it fails.
  HRESULT Connect(const Login& login) {
    NewClient();
    ComPtr<IMailServer> server = Settings(login.protocol, login.authType, login.secret);
    HRESULT hr = host_->Call("Connect", {Object(server.get())});
    // DISP_E_EXCEPTION says only that the call raised an error; the error's own status is in
    // scode.
    return hr == DISP_E_EXCEPTION ? host_->scode : hr;
  }

  // Leaves out OnIdle, which can come any number of times while the client waits, so that tests
  // can rely on positions in the list.
  std::vector<std::string> EventsWithoutIdle() const {
    std::vector<std::string> names;
    for (const std::string& name : sink_.Names())
      if (name != "OnIdle") names.push_back(name);
    return names;
  }

  // Members are destroyed in reverse order, so the module goes last, after everything made from
  // it.
  qp::test::LoadedModule module_;
  qp::test::DovecotPeer dovecot_;
  ComPtr<IMailClient> client_;
  std::unique_ptr<ScriptHost> host_;
  qp::test::EventSink sink_;
};

TEST_F(ConnectDovecotTest, EveryMechanismLogsInWithEventsInOrder) {
  // Each transcript line is chosen so that no other mechanism of that protocol would produce it.
  // The secret's place shows as ****** or is cut off before it.
  const Login logins[] = {
      {"POP3 USER/PASS", kProtocolPop3, kLogin, "secret", "\r\nPASS ******\r\n+OK"},
      {"POP3 APOP", kProtocolPop3, kCramMd5, "secret", "\r\nAPOP alice "},
      {"POP3 XOAUTH2", kProtocolPop3, kXOAuth2, "alice-token", "AUTH XOAUTH2\r\n+ \r\n******\r\n+OK"},
      {"IMAP4 LOGIN", kProtocolImap4, kLogin, "secret", "[seq] LOGIN [user] ******\r\nA0001 OK"},
      {"IMAP4 CRAM-MD5", kProtocolImap4, kCramMd5, "secret", "A0001 AUTHENTICATE CRAM-MD5\r\n+ "},
      {"IMAP4 XOAUTH2", kProtocolImap4, kXOAuth2, "alice-token", "A0002 AUTHENTICATE XOAUTH2 ******\r\n"},
  };
  for (const Login& login : logins) {
    SCOPED_TRACE(login.name);
    ASSERT_EQ(Connect(login), S_OK) << host_->description;
    EXPECT_EQ(host_->Get("Connected"), "TRUE");
    // POP3 has no folders, yet the property gives "/" there as well.
    EXPECT_EQ(host_->Get("Delimiter"), "/");
    std::string conversation = host_->Get("Conversation");
    EXPECT_NE(conversation.find(login.sent), std::string::npos) << conversation;
    // The secret itself must not appear anywhere in the transcript, neither the password nor the
    // token.
    EXPECT_EQ(conversation.find(login.secret), std::string::npos) << conversation;

    std::vector<std::string> events = EventsWithoutIdle();
    // Stops on a short list; the positions counted from the end below would otherwise wrap around.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "OnConnected");
    EXPECT_EQ(events[1], "OnReceiveResponse") << "the greeting";
    // IMAP4 asks for the delimiter after OnAuthorized.
    size_t tail = login.protocol == kProtocolImap4 ? 3 : 1;
    // Counted from the end, because the number of commands before it depends on the mechanism. For
    // POP3 it is the last event; for IMAP4 the send and the response of LIST follow it, so it is
    // third from last.
    EXPECT_EQ(events[events.size() - tail], "OnAuthorized");
    if (login.protocol == kProtocolImap4) {
      EXPECT_EQ(events[events.size() - 2], "OnSendCommand");
      EXPECT_EQ(events.back(), "OnReceiveResponse");
      EXPECT_NE(conversation.find("LIST \"\" \"\"\r\n* LIST "), std::string::npos) << conversation;
    }
    ASSERT_EQ(host_->Call("Close"), S_OK);
    EXPECT_EQ(host_->Get("Connected"), "FALSE");
  }
}

TEST_F(ConnectDovecotTest, WrongSecretsGiveTheServersRefusal) {
  const Login logins[] = {
      {"POP3 USER/PASS", kProtocolPop3, kLogin, "wrong", "-ERR"},
      {"POP3 APOP", kProtocolPop3, kCramMd5, "wrong", "-ERR"},
      {"POP3 XOAUTH2", kProtocolPop3, kXOAuth2, "wrong-token", "-ERR"},
      {"IMAP4 LOGIN", kProtocolImap4, kLogin, "wrong", "A0001 NO"},
      {"IMAP4 CRAM-MD5", kProtocolImap4, kCramMd5, "wrong", "A0001 NO"},
      {"IMAP4 XOAUTH2", kProtocolImap4, kXOAuth2, "wrong-token", "A0002 NO"},
  };
  for (const Login& login : logins) {
    SCOPED_TRACE(login.name);
    // Connect returns the raised status, so here the scode itself is DISP_E_EXCEPTION.
    EXPECT_EQ(Connect(login), DISP_E_EXCEPTION);
    EXPECT_EQ(host_->source, "QuillpostObj.MailClient.1");
    std::string raised = host_->description;
    // rfind from position 0 tests that the description starts with this text: the "Mail Server: "
    // prefix, then the server's own answer, as in "Mail Server: A0001 NO".
    EXPECT_EQ(raised.rfind(std::string("Mail Server: ") + login.sent, 0), 0u) << raised;
    EXPECT_NE(raised.find("Authentication failed"), std::string::npos) << raised;
    // The client keeps the same text after the call, for a script that reads it later.
    EXPECT_EQ(host_->Get("LastErrorDescription"), raised);
    EXPECT_EQ(host_->Get("Connected"), "FALSE");
    std::vector<std::string> events = EventsWithoutIdle();
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnAuthorized"), 0);
  }
}

TEST_F(ConnectDovecotTest, CloseAndReConnect) {
  // The last field is empty because this test never reads it.
  Login pop3{"POP3", kProtocolPop3, kLogin, "secret", ""};
  ASSERT_EQ(Connect(pop3), S_OK) << host_->description;
  // This reference is held until the end, so the old settings object stays alive and a new one
  // cannot turn up at the same address; otherwise comparing pointers below would prove nothing.
  ComPtr<IMailServer> first;
  client_->get_CurrentMailServer(first.put());
  ASSERT_EQ(host_->Call("Close"), S_OK);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  // From here on the list shows only the events of ReConnect.
  sink_.events.clear();

  ASSERT_EQ(host_->Call("ReConnect"), S_OK) << host_->description;
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
  ComPtr<IMailServer> second;
  client_->get_CurrentMailServer(second.put());
  EXPECT_NE(second.get(), first.get()) << "a fresh copy of the settings";
  std::string conversation = host_->Get("Conversation");
  EXPECT_EQ(conversation.substr(0, 2), "\r\n") << "the transcript starts anew";
  // Finding the same place from both ends means the line occurs no more than once, so the first
  // login is not still in the transcript.
  EXPECT_EQ(conversation.find("PASS ******"), conversation.rfind("PASS ******"));
  std::vector<std::string> events = EventsWithoutIdle();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "OnConnected");
  EXPECT_EQ(events.back(), "OnAuthorized");

  // ReConnect on a connected client drops the old connection first.
  ASSERT_EQ(host_->Call("ReConnect"), S_OK) << host_->description;
  EXPECT_EQ(host_->Get("Connected"), "TRUE");
}

}  // namespace
