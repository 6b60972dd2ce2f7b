// A fixture for a MailClient against a scripted POP3 or IMAP4 server: the
// client session, alice's login the server expects first, and the script's
// check once the client has closed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/support/scripted_server.h"

namespace qp::test {

class ScriptedClientTest : public ::testing::Test {
 protected:
  using S = ScriptedServer;

  void SetUp() override { session_.Open(); }
  void TearDown() override {
    if (server_) {
      impl_->Close();
      EXPECT_EQ(server_->Finish(), "");
    }
    session_.Drop();
  }

  // The login (and, for IMAP4, the delimiter's LIST) that Connect sends.
  static std::vector<S::Step> Login(LONG protocol) {
    if (protocol == kProtocolPop3) {
      return {S::Send("+OK ready\r\n"), S::Expect("USER alice\r\n"), S::Send("+OK\r\n"), S::Expect("PASS secret\r\n"),
              S::Send("+OK in\r\n")};
    }
    return {S::Send("* OK ready\r\n"), S::Expect("A0001 LOGIN \"alice\" \"secret\"\r\n"), S::Send("A0001 OK\r\n"),
            S::Expect("A0002 LIST \"\" \"\"\r\n"), S::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n")};
  }

  // Starts a server that logs alice in, runs the script and then stays
  // silent, and connects the client to it.
  void ConnectScripted(LONG protocol, std::vector<S::Step> script) {
    std::vector<S::Step> all = Login(protocol);
    all.insert(all.end(), script.begin(), script.end());
    all.push_back(S::Silence());
    server_ = std::make_unique<ScriptedServer>(std::move(all));
    auto settings = ClientSession::Settings("127.0.0.1", server_->port(), protocol);
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << host_->description;
  }

  ClientSession session_;
  // The session's members under the names the tests use.
  qp::frame::ComPtr<IMailClient>& client_ = session_.client;
  CMailClient*& impl_ = session_.impl;
  std::unique_ptr<ScriptHost>& host_ = session_.host;
  std::unique_ptr<ScriptedServer> server_;
};

}  // namespace qp::test
