// A MailClient over Microsoft Graph against the scripted loopback server
// with the platform's real request object: both modules registered, the
// Graph back end's maker installed, and the settings of a mailbox whose
// base URL is the server's "/v1.0/users/alice/".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange/graph_back_end.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/support/platform_module.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_support.h"

namespace qp::test {

inline constexpr LONG kProtocolGraphApi = 4;
inline constexpr char kGraphUsers[] = "/v1.0/users/alice/";

// The inbox as Graph v1.0 describes a mail folder.
inline std::string GraphInboxJson() {
  return R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#users('alice')/mailFolders/$entity",)"
         R"("id":"AAMkAGVmMDEzInbox","displayName":"Inbox","parentFolderId":"AAMkAGVmMDEzRoot",)"
         R"("childFolderCount":1,"unreadItemCount":59,"totalItemCount":60,"isHidden":false})";
}

// The names of a category collection, in order.
inline std::vector<std::string> NamesOf(ICategoryCollection* c) {
  std::vector<std::string> names;
  LONG length = 0;
  if (c) c->get_Length(&length);
  for (LONG i = 0; i < length; ++i) {
    frame::ComPtr<ICategory> category;
    c->Item(i, category.put());
    names.push_back(ScriptHost(category.get()).Get("Name"));
  }
  return names;
}

inline HttpExchange GraphExchange(const std::string& method, const std::string& path, std::string body,
                                  int status = 200, std::string reason = "OK") {
  return Exchange(method, kGraphUsers + path,
                  Answer(status, std::move(reason), std::move(body), {{"Content-Type", "application/json"}}));
}
inline HttpExchange InboxProbe() { return GraphExchange("GET", "mailFolders/inbox", GraphInboxJson()); }

class GraphClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(RegisterPlatformModule(&out)) << out;
    qp::exchange::InstallGraphBackEnd();
    session_.Open();
  }
  void TearDown() override { session_.Drop(); }

  // Starts the server over the script; the client connects to it next.
  void Serve(std::vector<HttpExchange> script) {
    server_ = std::make_unique<ScriptedHttpServer>(std::move(script));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  frame::ComPtr<IMailServer> Settings(std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    std::string url = server_->Url(kGraphUsers);
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(url.c_str(), 0, kProtocolGraphApi);
    ScriptHost put(settings.get());
    for (auto& p : puts) put.Put(p.first, p.second);
    return settings;
  }
  HRESULT Connect(std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    frame::ComPtr<IMailServer> settings = Settings(std::move(puts));
    return session_.Connect(settings.get());
  }
  // Serves the probe and then the script, and connects.
  void ConnectThen(std::vector<HttpExchange> script) {
    script.insert(script.begin(), InboxProbe());
    Serve(std::move(script));
    ASSERT_EQ(Connect(), S_OK) << Description();
  }
  std::string Description() { return session_.Description(); }
  std::vector<RecordedRequest> Requests() { return server_->Requests(); }
  ScriptHost& Host() { return *session_.host; }

  ClientSession session_;
  std::unique_ptr<ScriptedHttpServer> server_;
};

// Requests go through the scripted server as an HTTP proxy, so the Graph
// endpoint has an origin of its own that the answers' next links can name.
inline constexpr char kEndpoint[] = "http://graph.test/v1.0/users/alice/";

inline HttpExchange At(const std::string& method, const std::string& path, std::string body, int status = 200) {
  HttpExchange e = GraphExchange(method, "", std::move(body), status, status == 200 ? "OK" : "Created");
  e.expect.path = kEndpoint + path;
  return e;
}
inline HttpExchange Probe() { return At("GET", "mailFolders/inbox", GraphInboxJson()); }

class GraphEndpointTest : public GraphClientTest {
 protected:
  void ConnectVia(std::vector<HttpExchange> script) {
    script.insert(script.begin(), Probe());
    Serve(std::move(script));
    ASSERT_EQ(Connect({{"Server", Text(kEndpoint)},
                       {"SocksProxyServer", Text("127.0.0.1")},
                       {"SocksProxyPort", Long(server_->port())},
                       {"ProxyProtocol", Long(2)}}),
              S_OK)
        << Description();
  }
  std::string Finish() { return server_->Finish(); }
};

}  // namespace qp::test
