// A MailClient over Exchange Web Services that talks to loopback peers
// through the platform's own request object: made by ProgID from the
// registered platform module, with no recording fake in its place.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/support/scripted_http_server.h"

namespace qp::test {

using SettingPuts = std::vector<std::pair<const char*, VARIANT>>;

inline constexpr char kEwsPath[] = "/ews/exchange.asmx";

class EwsTransportTest : public EwsClientTest {
 protected:
  void SetUp() override {
    EwsClientTest::SetUp();
    // The base puts the recording fake in place; these tests want the wire.
    FakeXmlHttp::Uninstall();
  }

  // A POST of the EWS path answered with a SOAP text.
  static HttpExchange Soap(std::string answer, int status = 200, std::string reason = "OK",
                           std::string type = "text/xml; charset=utf-8") {
    return Exchange("POST", kEwsPath, qp::test::Answer(status, std::move(reason), std::move(answer),
                                                       {{"Content-Type", std::move(type)}}));
  }

  // EWS settings for "127.0.0.1:PORT" (the client adds the service path).
  frame::ComPtr<IMailServer> SettingsFor(int port, SettingPuts puts = {}, bool tls = false) {
    std::string server = "127.0.0.1:" + std::to_string(port);
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(server.c_str(), 0, kProtocolEws, tls);
    ScriptHost put(settings.get());
    for (auto& p : puts) put.Put(p.first, p.second);
    return settings;
  }
  HRESULT ConnectTo(int port, SettingPuts puts = {}, bool tls = false) {
    frame::ComPtr<IMailServer> settings = SettingsFor(port, std::move(puts), tls);
    return session_.Connect(settings.get());
  }

  // Starts a plain server over the script; a fatal failure when it cannot.
  static void StartPlain(ScriptedHttpServer& server) {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }

  // The value of a recorded request's header field ("" when absent).
  static std::string Field(const RecordedRequest& r, const std::string& name) {
    for (const auto& field : r.headers)
      if (strcasecmp(field.first.c_str(), name.c_str()) == 0) return field.second;
    return "";
  }
};

}  // namespace qp::test
