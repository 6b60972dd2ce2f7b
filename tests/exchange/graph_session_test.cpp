// Connect over Microsoft Graph probes the mailbox's inbox with the real
// request object against the scripted server: the base URL, Bearer and
// password logins, the events, a cancel from OnIdle and the error record
// of failed statuses.
#include <gtest/gtest.h>

#include "tests/exchange/support/graph_client_fixture.h"
#include "tests/support/peers_proxies.h"
#include "tests/support/scripted_http_wire.h"

namespace qp::test {
namespace {

using GraphSessionTest = GraphClientTest;

TEST_F(GraphSessionTest, BearerTokenProbesTheInboxAndNeverReachesTheLog) {
  const std::string token = "eyJ0eXAiOiJKV1QifQ.eyJ1cG4iOiJhbGljZSJ9.c2lnbmF0dXJl";
  HttpExchange probe = InboxProbe();
  probe.auth.scheme = HttpAuth::kBearer;
  probe.auth.password = token;
  Serve({probe});
  TempDir dir;
  std::string log = dir.file("graph.log");
  Host().Put("LogFileName", Text(log.c_str()));
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  ASSERT_EQ(Connect({{"AuthType", Long(3)}, {"Password", Text(token.c_str())}}), S_OK) << Description();
  EXPECT_EQ(server_->Finish(), "");
  std::vector<RecordedRequest> seen = Requests();
  ASSERT_EQ(seen.size(), 1u) << "the token goes with the first request";
  EXPECT_EQ(FieldValue(seen[0].headers, "Authorization"), "Bearer " + token);
  EXPECT_EQ(Host().Get("Connected"), "TRUE");
  std::vector<std::string> names = sink.Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"OnConnected", "OnAuthorized"}));
  sink.Unadvise();
  std::string written = ReadFile(log);
  EXPECT_NE(written.find("Create request: " + server_->Url("/v1.0/users/alice/mailFolders/inbox")), std::string::npos);
  EXPECT_NE(written.find("Response is received successfully.\r\n"), std::string::npos);
  for (const std::string& text : {written, Host().Get("Conversation")}) {
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find("Bearer"), std::string::npos);
  }
}

TEST_F(GraphSessionTest, PasswordLoginAnswersTheServersBasicChallenge) {
  HttpExchange probe = InboxProbe();
  probe.auth.scheme = HttpAuth::kBasic;
  probe.auth.user = "alice";
  probe.auth.password = "secret";
  Serve({probe});
  ASSERT_EQ(Connect(), S_OK) << Description();
  EXPECT_EQ(server_->Finish(), "");
  std::vector<RecordedRequest> seen = Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(FieldValue(seen.back().headers, "Authorization"), "Basic YWxpY2U6c2VjcmV0");
  EXPECT_EQ(Host().Get("Connected"), "TRUE");
}

struct StatusCase {
  int status;
  const char* reason;
  const char* body;
  const char* description;
};

TEST_F(GraphSessionTest, FailedStatusesGiveTheStatusItsTextAndTheBody) {
  const std::string error404 = R"({"error":{"code":"ErrorItemNotFound","message":"The specified object was not found in the store."}})";
  const StatusCase cases[] = {
      {401, "Unauthorized", R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})",
       "401 Unauthorized; {\"error\":{\"code\":\"InvalidAuthenticationToken\",\"message\":\"Access token is empty.\"}}"},
      {403, "Forbidden", "", "403 Forbidden;"},
      {404, "Not Found", error404.c_str(), nullptr},
      {404, "", "", "404 Unkown error;"},
      {429, "Too Many Requests", R"({"error":{"code":"ApplicationThrottled"}})",
       "429 Too Many Requests; {\"error\":{\"code\":\"ApplicationThrottled\"}}"},
      {500, "Internal Server Error", "", "500 Internal Server Error;"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    session_.NewClient();
    Serve({GraphExchange("GET", "mailFolders/inbox", c.body, c.status, c.reason)});
    EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
    std::string expected = c.description ? c.description : "404 Not Found; " + error404;
    EXPECT_EQ(Description(), expected);
    EXPECT_EQ(Host().description, expected);
    EXPECT_EQ(Host().Get("Connected"), "FALSE");
    EXPECT_EQ(server_->Finish(), "");
  }
}

TEST_F(GraphSessionTest, CancelFromOnIdleAbortsAndLaterOperationsAreNotConnected) {
  ConnectThen({});
  server_->Finish();
  HttpExchange slow = GraphExchange("GET", "mailFolders/inbox", GraphInboxJson());
  slow.reply.hang = true;
  Serve({slow});
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  sink.cancelWith["OnIdle"] = VARIANT_TRUE;
  EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
  EXPECT_EQ(Host().scode, HRESULT_FROM_WIN32(1223)) << Description();
  sink.Unadvise();
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"OnIdle"}));
  EXPECT_EQ(Host().Get("Connected"), "FALSE");
  server_->Finish();
  EXPECT_EQ(Host().Call("GetMailCount"), DISP_E_EXCEPTION);
  EXPECT_EQ(Host().scode, HRESULT_FROM_WIN32(10057)) << Description();
}

TEST_F(GraphSessionTest, RequestsGoThroughTinyproxyWithItsLogin) {
  ProxyPeer proxy(ProxyPeer::kTinyproxyBasic);
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  Serve({InboxProbe(), GraphExchange("GET", "mailFolders/inbox", GraphInboxJson())});
  ASSERT_EQ(Connect({{"SocksProxyServer", Text("127.0.0.1")},
                     {"SocksProxyPort", Long(proxy.Port())},
                     {"ProxyProtocol", Long(2)},
                     {"SocksProxyUser", Text(ProxyPeer::kUser)},
                     {"SocksProxyPassword", Text(ProxyPeer::kPassword)}}),
            S_OK)
      << Description() << proxy.Log();
  EXPECT_EQ(Host().Get("GetMailCount"), "60") << Description();
  EXPECT_EQ(server_->Finish(), "");
  for (const RecordedRequest& r : Requests()) EXPECT_EQ(FieldValue(r.headers, "Proxy-Authorization"), "");
  EXPECT_EQ(Host().Get("Conversation").find(ProxyPeer::kPassword), std::string::npos);
}

TEST_F(GraphSessionTest, BaseUrlFollowsServerAliasAndUser) {
  struct UrlCase {
    const char* server;
    const char* alias;
    const char* url;
  };
  const UrlCase cases[] = {
      {"", "a", "https://graph.microsoft.com/v1.0/users/a/"},
      {"", "", "https://graph.microsoft.com/v1.0/users/alice/"},
      {"HTTPS://GRAPH.microsoft.com/v1.0/users/", "", "https://graph.microsoft.com/v1.0/users/alice/"},
      {"graph.example.org", "", "https://graph.example.org/v1.0/users/alice/"},
      {"Http://graph.example.org/base/", "", "Http://graph.example.org/base/"},
      {"graph.example.org/base/", "", "https://graph.example.org/base/"},
      {"", "o'b r@example.org", "https://graph.microsoft.com/v1.0/users/o%27b%20r%40example.org/"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.server);
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(c.server, 0, kProtocolGraphApi);
    ScriptHost(settings.get()).Put("Alias", Text(c.alias));
    EXPECT_EQ(qp::exchange::BuildGraphBaseUrl(settings.get()), c.url);
  }
}

}  // namespace
}  // namespace qp::test
