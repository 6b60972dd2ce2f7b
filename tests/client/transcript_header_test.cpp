// The transcript header Connect writes: setting values that hold control
// characters are written escaped, in the transcript and in the log, so a
// value can never add a line that looks like protocol traffic.
#include <gtest/gtest.h>

#include <string>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "tests/client/support/client_session.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::ScriptedServer;

TEST(TranscriptHeader, ControlCharactersInSettingsAreEscaped) {
  struct Case {
    const char* setting;
    const char* value;
    const char* line;  // what the header shows for it
  } cases[] = {
      {"User", "alice\r\nPASS secret", "User: alice\\r\\nPASS secret\r\n"},
      {"User", "a\tb\x1b[2Jc\nd", "User: a\\tb\\x1B[2Jc\\nd\r\n"},
      {"Server", "127.0.0.1", "Server: 127.0.0.1\r\n"},
      {"SocksProxyUser", "p\rq", "SocksProxyUser: p\\rq\r\n"},
  };
  for (const Case& c : cases) {
    qp::test::ClientSession session;
    ASSERT_NO_FATAL_FAILURE(session.Open());
    qp::test::TempDir dir;
    const std::string log = dir.file("client.log");
    session.host->Put("LogFileName", qp::test::Text(log.c_str()));
    ScriptedServer server({ScriptedServer::Send("+OK ready\r\n")});
    auto settings = qp::test::ClientSession::Settings("127.0.0.1", server.port(), kProtocolPop3);
    qp::test::ScriptHost(settings.get()).Put(c.setting, qp::test::Text(c.value));
    session.Connect(settings.get());
    session.impl->Close();
    server.Finish();
    const std::string conversation = session.host->Get("Conversation");
    const size_t header = conversation.find("ProxyProtocol: ");
    ASSERT_NE(header, std::string::npos) << conversation;
    const std::string head = conversation.substr(0, conversation.find("\r\n", header) + 2);
    EXPECT_NE(head.find(c.line), std::string::npos) << head;
    // An empty line, the date and the thirteen lines of the description.
    size_t lines = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 15u) << head;
    EXPECT_EQ(head.find("\r\nPASS"), std::string::npos) << head;
    EXPECT_EQ(qp::test::ReadFile(log).substr(0, head.size()), head) << "the log gets the same header";
  }
}

}  // namespace
