// A MailClient over Exchange WebDAV against the scripted HTTP server: both
// modules registered, the WebDAV back end's maker installed, settings for
// the mailbox http://127.0.0.1:PORT/exchange/alice, and builders of the
// multistatus answers Exchange writes ("a:" DAV:, "d:" httpmail, "e:" the
// property tags).
#pragma once

#include <gtest/gtest.h>

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/webdav_back_end.h"
#include "exchange/webdav_login.h"
#include "exchange/webdav_url.h"
#include "tests/client/support/client_session.h"
#include "tests/support/platform_module.h"
#include "tests/support/scripted_http_server.h"

namespace qp::test {

// The mailbox path of the settings.
inline constexpr char kMailbox[] = "/exchange/alice";

struct DavFolder {
  std::string name, href, subs, inbox;  // inbox empty: no such property
};

struct DavMessage {
  std::string href, read, size, entryId;  // entryId empty: none
};

class WebDavClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(RegisterPlatformModule(&out)) << out;
    exchange::InstallWebDavBackEnd();
    session_.Open();
  }
  void TearDown() override {
    session_.Drop();
    if (server_) {
      EXPECT_EQ(server_->Finish(), "");
    }
  }
  // Starts the server with the script; fatal on failure.
  void Serve(std::vector<HttpExchange> script) {
    if (server_) {
      EXPECT_EQ(server_->Finish(), "");
    }
    server_ = std::make_unique<ScriptedHttpServer>(std::move(script));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  HRESULT Connect(const char* password = "secret") {
    std::string host = "127.0.0.1:" + std::to_string(server_->port());
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(host.c_str(), 0, 3);
    ScriptHost(settings.get()).Put("Password", Text(password));
    return session_.Connect(settings.get());
  }
  std::vector<RecordedRequest> Requests() const { return server_->Requests(); }
  std::string Description() { return session_.Description(); }
  std::string Code() { return session_.impl->ServerCode(); }

  static std::string Multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\" xmlns:d=\"urn:schemas:httpmail:\" "
           "xmlns:e=\"http://schemas.microsoft.com/mapi/proptag/\">" +
           responses + "</a:multistatus>";
  }
  static std::string Response(const std::string& href, const std::string& props,
                              const std::string& status = "HTTP/1.1 200 OK") {
    return "<a:response><a:href>" + href + "</a:href><a:propstat><a:status>" + status + "</a:status><a:prop>" +
           props + "</a:prop></a:propstat></a:response>";
  }
  static std::string FolderAnswer(const std::vector<DavFolder>& folders) {
    std::string responses;
    for (const DavFolder& f : folders) {
      std::string props = f.inbox.empty() ? "" : "<d:inbox>" + f.inbox + "</d:inbox>";
      props += "<a:href>" + f.href + "</a:href><a:displayname>" + f.name + "</a:displayname>";
      if (!f.subs.empty()) props += "<a:hassubs>" + f.subs + "</a:hassubs>";
      responses += Response(f.href, props);
    }
    return Multistatus(responses);
  }
  static std::string MessageAnswer(const std::vector<DavMessage>& messages) {
    std::string responses;
    for (const DavMessage& m : messages) {
      std::string props = "<a:href>" + m.href + "</a:href>";
      if (!m.read.empty()) props += "<d:read>" + m.read + "</d:read>";
      props += "<e:x0e080003>" + m.size + "</e:x0e080003>";
      if (!m.entryId.empty()) props += "<e:x0fff0102>" + m.entryId + "</e:x0fff0102>";
      responses += Response(m.href, props);
    }
    return Multistatus(responses);
  }
  static HttpExchange Search(const std::string& answer) {
    return Exchange("SEARCH", kMailbox, Answer(207, "Multi-Status", answer, {{"Content-Type", "text/xml"}}));
  }
  // The folders of the client's flat list as "FullPath|LocalPath|UID" lines.
  std::string FolderLines() {
    std::string out;
    for (const auto& folder : session_.impl->State().folderList) {
      ScriptHost f(folder.get());
      out += f.Get("FullPath") + "|" + f.Get("LocalPath") + "|" + f.Get("UID") + "\n";
    }
    return out;
  }

  std::unique_ptr<ScriptedHttpServer> server_;
  ClientSession session_;
};

// Every value of the named field in the request, in order.
inline std::vector<std::string> FieldValues(const RecordedRequest& r, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : r.headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) out.push_back(value);
  return out;
}

}  // namespace qp::test
