// A MailClient over Exchange Web Services against the recording request
// object: both modules registered (the component's classes and the
// platform's DOM), the EWS back end's maker installed, and helpers that
// script answers and read what was sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/imap4_folder_tree.h"
#include "client/mail_client.h"
#include "exchange/ews_back_end.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/exchange/support/ews_answers.h"
#include "tests/exchange/support/fake_xml_http.h"
#include "tests/support/platform_module.h"
#include "tests/support/test_support.h"

namespace qp::test {

// Runs a mail client session against FakeXmlHttp, whose shared script both supplies the answers
// and keeps the requests. A test queues answers, connects through session_, then inspects the
// recorded requests, for which the static builders assemble expected texts. Answers must be queued
// before the call that opens the request, because an empty queue makes the fake reply with status
// 500. The script outlives each test, so SetUp resets it and TearDown checks that no request
// object is left alive.
inline constexpr char kSoapNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kTypesNs[] = "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr char kMessagesNs[] = "http://schemas.microsoft.com/exchange/services/2006/messages";

class EwsClientTest : public ::testing::Test {
 protected:
  // The script is reset and the fake's maker installed before the session opens, so that the
  // counters start at zero and objects made from then on come from the fake.
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(RegisterPlatformModule(&out)) << out;
    Script().Reset();
    FakeXmlHttp::Install();
    qp::exchange::InstallEwsBackEnd();
    session_.Open();
  }
  // The session goes first because its client can still hold request objects. Uninstall only
  // clears the maker and leaves the script alone, so the alive count can be read last.
  void TearDown() override {
    session_.Drop();
    FakeXmlHttp::Uninstall();
    EXPECT_EQ(Script().alive, 0) << "a request object was not released";
  }

  static FakeXmlHttpScript& Script() { return FakeXmlHttpScript::Get(); }
  // Answers are played in the order queued, one for each open call on any fake object.
  static void Answer(const std::string& body, LONG status = 200, const std::string& statusText = "OK") {
    FakeAnswer a;
    a.status = status;
    a.statusText = statusText;
    a.body = body;
    Script().answers.push_back(a);
  }
  // Takes a whole FakeAnswer, which is needed for waits or a failing call.
  static void Answer(const FakeAnswer& a) { Script().answers.push_back(a); }

  // EWS settings for mail.example.com (alice / secret) plus the puts given.
  frame::ComPtr<IMailServer> Settings(std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    frame::ComPtr<IMailServer> settings = ClientSession::Settings("mail.example.com", 0, kProtocolEws);
    ScriptHost put(settings.get());
    // The puts come after the session's own settings and in the order given.
    for (auto& p : puts) put.Put(p.first, p.second);
    return settings;
  }
  // The result is returned unasserted, so tests can also expect a failure.
  HRESULT Connect(std::vector<std::pair<const char*, VARIANT>> puts = {}) {
    frame::ComPtr<IMailServer> settings = Settings(std::move(puts));
    return session_.Connect(settings.get());
  }
  std::string Conversation() { return session_.host->Get("Conversation"); }
  std::string Description() { return session_.Description(); }

  // The request text xmllint accepts, or its complaint.
  static std::string WellFormed(const std::string& xml) {
    std::string out;
    // The text goes in on standard input, which "-" selects. An empty result means accepted, so a
    // test compares with "" and sees the complaint on a mismatch.
    int status = RunProgram({"xmllint", "--noout", "-"}, xml, &out);
    return status == 0 ? "" : "xmllint " + std::to_string(status) + ": " + out;
  }

  // The envelope start and the header of alice's plain login.
  static std::string EnvelopeStart() {
    // The Envelope element stays open here; FindFolderBody writes its end tag.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + kSoapNs +
           "\" xmlns:t=\"" + kTypesNs + "\">";
  }
  static std::string Header(const std::string& principal = "") {
    std::string h = "<s:Header><t:RequestServerVersion Version=\"Exchange2007_SP1\"/>";
    // An empty principal leaves the whole impersonation element out.
    if (!principal.empty())
      h += "<t:ExchangeImpersonation><t:ConnectingSID><t:PrincipalName>" + principal +
           "</t:PrincipalName></t:ConnectingSID></t:ExchangeImpersonation>";
    return h + "</s:Header>";
  }
  static std::string FindFolderBody(const std::string& selector, const std::string& principal = "") {
    // The default namespace set on FindFolder also covers the unprefixed ParentFolderIds of the
    // selector, while t: comes from EnvelopeStart.
    return EnvelopeStart() + Header(principal) + "<s:Body><FindFolder Traversal=\"Shallow\" xmlns=\"" + kMessagesNs +
           "\"><FolderShape><t:BaseShape>Default</t:BaseShape></FolderShape>" + selector +
           "</FindFolder></s:Body></s:Envelope>";
  }
  static std::string RootSelector() {
    return "<ParentFolderIds><t:DistinguishedFolderId Id=\"msgfolderroot\"/></ParentFolderIds>";
  }
  // The id is inserted unescaped, so one with "&" has to be passed in its escaped form.
  static std::string IdSelector(const std::string& id) {
    return "<ParentFolderIds><t:FolderId Id=\"" + id + "\"/></ParentFolderIds>";
  }

  ClientSession session_;
};

}  // namespace qp::test
