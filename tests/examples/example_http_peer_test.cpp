// Runs the example host against the scripted loopback server over
// Exchange Web Services (--url, a password) and Microsoft Graph (a token
// file): it lists, downloads and saves every message byte for byte, and
// the token never shows in its output or in the protocol log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/examples/host_run.h"
#include "tests/support/platform_module.h"
#include "tests/support/scripted_http_server.h"

namespace qp::test {
namespace {

constexpr char kEwsPath[] = "/EWS/Exchange.asmx";
constexpr char kGraphUsers[] = "/v1.0/users/alice/";
constexpr char kToken[] = "eyJ0eXAiOiJKV1QiLCJhbGciOiJub25lIn0.eyJzY3AiOiJNYWlsLlJlYWQifQ.dG9rZW4tc2lnbg";

// SOAP answers as Exchange writes them, compact: the folder walk's, a
// listing of count items and one item's MIME content.
std::string Envelope(const std::string& op, const std::string& content) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body><m:" + op + "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages><m:" + op +
         "ResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>" + content + "</m:" + op +
         "ResponseMessage></m:ResponseMessages></m:" + op + "Response></s:Body></s:Envelope>";
}
std::string FolderWalk() {
  return Envelope("FindFolder", "<m:RootFolder TotalItemsInView=\"1\" IncludesLastItemInRange=\"true\"><t:Folders>"
                                "<t:Folder><t:FolderId Id=\"AAInbox\" ChangeKey=\"CKI\"/><t:DisplayName>Inbox"
                                "</t:DisplayName><t:ChildFolderCount>0</t:ChildFolderCount></t:Folder></t:Folders>"
                                "</m:RootFolder>");
}
std::string Listing(size_t count) {
  std::string items;
  for (size_t i = 1; i <= count; ++i)
    items += "<t:Message><t:ItemId Id=\"AAMk" + std::to_string(i) + "\" ChangeKey=\"CK" + std::to_string(i) +
             "\"/><t:Size>2000</t:Size><t:IsRead>false</t:IsRead></t:Message>";
  return Envelope("FindItem", "<m:RootFolder IndexingOffset=\"0\" TotalItemsInView=\"" + std::to_string(count) +
                              "\" IncludesLastItemInRange=\"true\"><t:Items>" + items + "</t:Items></m:RootFolder>");
}
std::string MimeOf(const std::string& message) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t at = 0; at < message.size(); at += 3) {
    unsigned n = static_cast<unsigned char>(message[at]) << 16;
    if (at + 1 < message.size()) n |= static_cast<unsigned char>(message[at + 1]) << 8;
    if (at + 2 < message.size()) n |= static_cast<unsigned char>(message[at + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += at + 1 < message.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += at + 2 < message.size() ? kAlphabet[n & 63] : '=';
  }
  return Envelope("GetItem", "<m:Items><t:Message><t:MimeContent CharacterSet=\"UTF-8\">" + out +
                             "</t:MimeContent></t:Message></m:Items>");
}

HttpExchange Soap(const std::string& answer) {
  return Exchange("POST", kEwsPath, Answer(200, "OK", answer, {{"Content-Type", "text/xml; charset=utf-8"}}));
}

HttpExchange Graph(const std::string& path, const std::string& body, const std::string& type = "application/json") {
  HttpExchange e = Exchange("GET", path.empty() ? "" : kGraphUsers + path, Answer(200, "OK", body, {{"Content-Type", type}}));
  e.auth = HttpAuth{HttpAuth::kBearer, "", kToken, nullptr};
  return e;
}

std::string GraphPage(size_t count) {
  std::string out = R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata#users('alice')/messages","value":[)";
  for (size_t i = 1; i <= count; ++i)
    out += std::string(i > 1 ? "," : "") + R"({"id":"m)" + std::to_string(i) +
           R"(","isRead":false,"singleValueExtendedProperties":[{"id":"Integer 0xe08","value":"2000"}]})";
  return out + "]}";
}

class ExampleHttpHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(RunProgram({kBinary + "/tools/qp-regsvr", kBinary + "/QuillpostObj.so"}, "", &out), 0) << out;
    // The HTTP protocols need the platform's XML HTTP request and DOM.
    ASSERT_TRUE(RegisterPlatformModule(&out)) << out;
    ASSERT_EQ(RunProgram({"/usr/bin/python3", kSource + "/scripts/demo/make_messages.py", work_.file("seed")}, "",
                         &out),
              0);
    for (const std::string& seed : EmlFiles(work_.file("seed"))) seeds_.push_back(ReadFile(seed));
    ASSERT_FALSE(seeds_.empty());
    WriteFile(work_.file("password"), "secret\n");
    WriteFile(work_.file("token"), std::string(kToken) + "\n");
  }
  void Serve(std::vector<HttpExchange> script) {
    server_ = std::make_unique<ScriptedHttpServer>(std::move(script));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  // The EWS answers: the folder walk (after a Basic challenge, or each
  // request with the token), the listing, and each message.
  std::vector<HttpExchange> EwsScript(bool token) {
    std::vector<HttpExchange> script = {Soap(FolderWalk()), Soap(Listing(seeds_.size()))};
    for (size_t i = 0; i < seeds_.size(); ++i) {
      script.push_back(Soap(MimeOf(seeds_[i])));
      std::string id = "<t:ItemId Id=\"AAMk" + std::to_string(i + 1) + "\"";
      script.back().expect.body = [id](const std::string& body) { return body.find(id) != std::string::npos; };
    }
    script[0].auth = HttpAuth{HttpAuth::kBasic, "alice", "secret", nullptr};
    if (token)
      for (HttpExchange& e : script) e.auth = HttpAuth{HttpAuth::kBearer, "", kToken, nullptr};
    return script;
  }
  std::vector<HttpExchange> GraphScript() {
    std::vector<HttpExchange> script = {Graph("mailFolders/inbox", R"({"id":"AAInbox","displayName":"Inbox"})"),
                                        Graph("", GraphPage(seeds_.size()))};
    for (size_t i = 0; i < seeds_.size(); ++i)
      script.push_back(Graph("messages/m" + std::to_string(i + 1) + "/$value", seeds_[i], "message/rfc822"));
    return script;
  }
  std::vector<std::string> Host(const std::string& protocol, const std::string& url, const std::string& out,
                                bool token) {
    std::vector<std::string> argv = {kBinary + "/examples/fetch_mail", "--protocol", protocol, "--url", url,
                                     "--user", "alice", "--out", out, "--timeout", "30"};
    if (token) argv.insert(argv.end(), {"--token-file", work_.file("token")});
    else argv.insert(argv.end(), {"--password-file", work_.file("password")});
    return argv;
  }

  TempDir work_{"qp-example-http"};
  std::vector<std::string> seeds_;
  std::unique_ptr<ScriptedHttpServer> server_;
};

TEST_F(ExampleHttpHost, ListsAndSavesEveryMessageOverEwsAndGraph) {
  struct Case {
    const char* protocol;
    const char* path;
    bool token;
  } cases[] = {{"ews", kEwsPath, false}, {"ews", kEwsPath, true}, {"graph", kGraphUsers, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + (c.token ? " with a token" : " with a password"));
    Serve(std::string(c.protocol) == "ews" ? EwsScript(c.token) : GraphScript());
    std::string out = work_.file(std::string(c.protocol) + (c.token ? "-token" : ""));
    std::vector<std::string> argv = Host(c.protocol, server_->Url(c.path), out, c.token);
    argv.insert(argv.end(), {"-v", "--log", work_.file("protocol.log")});
    Result r = RunHost(argv, work_.file("log"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(server_->Finish(), "");
    EXPECT_NE(r.output.find(std::to_string(seeds_.size()) + " fetched, 0 skipped"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Subject:     Grüße aus Köln"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(" + std::string(c.protocol) + ")"), std::string::npos) << r.output;
    std::vector<std::string> saved = EmlFiles(out);
    ASSERT_EQ(saved.size(), seeds_.size());
    for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(ReadFile(saved[i]), seeds_[i]) << saved[i];
    // The token is a secret: neither the host nor the protocol log shows it.
    for (const std::string& text : {r.output, ReadFile(work_.file("protocol.log"))}) {
      EXPECT_EQ(text.find(kToken), std::string::npos);
      EXPECT_EQ(text.find("secret"), std::string::npos);
    }
  }
}

TEST_F(ExampleHttpHost, RefusalsAndBadOptionsEndWithTheirStatus) {
  WriteFile(work_.file("token"), "not-the-token\n");
  HttpExchange probe = Graph("mailFolders/inbox", "{}");
  Serve({probe});
  Result graph = RunHost(Host("graph", server_->Url(kGraphUsers), work_.path(), true), work_.file("log"));
  server_->Finish();
  EXPECT_EQ(graph.status, 4) << graph.output;
  EXPECT_NE(graph.output.find("Connect failed: 401"), std::string::npos) << graph.output;
  EXPECT_EQ(graph.output.find("not-the-token"), std::string::npos) << graph.output;
  struct Case {
    std::vector<std::string> argv;
    const char* text;
  } cases[] = {
      {{"--protocol", "ews", "--user", "alice"}, "--protocol ews needs --url"},
      {{"--protocol", "ews", "--url", "ftp://x", "--user", "alice"}, "--url starts with http:// or https://"},
      {{"--protocol", "graph", "--server", "x", "--user", "alice"}, "--server and --port are for pop3 and imap4"},
      {{"--protocol", "ews", "--url", "http://x/", "--port", "80", "--user", "alice"}, "give --url"},
      {{"--server", "x", "--user", "alice", "--url", "http://x/"}, "--url and --token-file are for ews and graph"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kBinary + "/examples/fetch_mail"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    Result r = RunHost(argv, work_.file("log"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace qp::test
