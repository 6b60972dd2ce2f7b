// Exchange Web Services over the real request object when the wire is slow
// or goes wrong: events of the wait and a cancel from them, a server that
// outlasts the Timeout, certificates, an HTTP proxy with a login, and
// answers that are faults or no XML at all.
#include <gtest/gtest.h>

#include "exchange/ews_sender.h"
#include "exchange/http_event_pump.h"
#include "tests/exchange/support/transport_ews_fixture.h"
#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/peers_proxies.h"

namespace qp::test {
namespace {

using EwsTransportFailure = EwsTransportTest;

// A reply that spreads its body over this time, so the client waits in
// steps of a second and fires its events in between.
HttpExchange Slow(std::string answer, int millis) {
  // With the 2500 ms the tests use, at least one full wait of a second passes before the answer is
  // complete.
  HttpExchange slow = Exchange("POST", kEwsPath, Answer(200, "OK", std::move(answer)));
  slow.reply.dripMillis = millis;
  return slow;
}

// The server takes the request and then stays silent, so the client's wait ends only by the
// Timeout or a cancel.
HttpExchange Hanging() {
  HttpExchange silent = Exchange("POST", kEwsPath);
  silent.reply.hang = true;
  return silent;
}

// Gives position and total, the last two arguments, as in "I4:0 I4:10000"; the event named must
// carry at least two.
std::vector<std::string> Args(const EventSink& sink, const char* name) {
  std::vector<std::string> out;
  for (const RecordedEvent& e : sink.events)
    if (e.name == name) out.push_back(e.args[e.args.size() - 2] + " " + e.args.back());
  return out;
}

TEST_F(EwsTransportFailure, TheWaitFiresConnectThenIdleAndUploadProgress) {
  const std::string upload(10000, 'x');
  ScriptedHttpServer server({Slow(FindFolderAnswer({}), 2500), Slow("done", 2500)});
  StartPlain(server);
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  ASSERT_EQ(ConnectTo(server.port()), S_OK) << Description();
  std::vector<std::string> names = sink.Names();
  // A lower bound, because the real clock decides how many waits there are: two login events and
  // at least two OnIdle.
  ASSERT_GE(names.size(), 4u) << "an OnIdle before the first wait and after it";
  EXPECT_EQ(names[0], "OnConnected");
  EXPECT_EQ(names[1], "OnAuthorized");
  // The connect's folder request is not flagged as an upload or download, so its wait reports no
  // progress.
  for (size_t i = 2; i < names.size(); ++i) EXPECT_EQ(names[i], "OnIdle");

  sink.events.clear();
  const std::string url = server.Url(kEwsPath), noAnchor;
  std::string answer;
  ASSERT_TRUE(qp::exchange::EwsPost(*session_.impl, {url, upload, qp::exchange::kHttpUpload, nullptr, noAnchor},
                                    &answer))
      << Description();
  EXPECT_EQ(answer, "done");
  std::vector<std::string> progress = Args(sink, "OnSendingDataStream");
  // Only the start and the first step of 1024 are certain; how many more follow depends on the
  // timing.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0], "I4:0 I4:10000");
  EXPECT_EQ(progress[1], "I4:1024 I4:10000");
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(server.Requests().back().body, upload);
  sink.Unadvise();
}

TEST_F(EwsTransportFailure, CancelFromOnIdleEndsTheWaitWithCancelled) {
  ScriptedHttpServer server({Soap(FindFolderAnswer({})), Hanging()});
  StartPlain(server);
  ASSERT_EQ(ConnectTo(server.port()), S_OK) << Description();
  // Advised after the connect, so that the names below are those of the refresh alone.
  EventSink sink;
  ASSERT_TRUE(sink.Advise(session_.client.get()));
  // The first OnIdle comes before the transfer starts; the one after the
  // first wait, with the request on the wire, cancels.
  sink.onEvent = [&](const std::string& name) {
    // Armed from inside the first OnIdle, the cancel takes effect at the second. Armed up front it
    // would stop the first, and the server would have seen one request, not the two checked below.
    if (name == "OnIdle") sink.cancelWith["OnIdle"] = VARIANT_TRUE;
  };
  EXPECT_EQ(session_.host->Call("RefreshFolders"), DISP_E_EXCEPTION);
  EXPECT_EQ(session_.host->scode, static_cast<HRESULT>(0x800704C7u));
  EXPECT_NE(session_.host->description.find("NativeErrorCode: 1223"), std::string::npos) << session_.host->description;
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"OnIdle", "OnIdle"}));
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(session_.impl->KeptRequest()) << "a cancel keeps the object";
  EXPECT_EQ(server.Finish(), "");
  sink.Unadvise();
}

TEST_F(EwsTransportFailure, AServerSilentPastTheTimeoutFailsWithTheObjectsText) {
  ScriptedHttpServer server({Hanging()});
  StartPlain(server);
  // In seconds, and set before the connect so that its request is already held to it.
  ASSERT_EQ(session_.host->Put("Timeout", Long(10)), S_OK);
  EXPECT_EQ(ConnectTo(server.port()), DISP_E_EXCEPTION);
  // A server code (DISP_E_EXCEPTION) with the object's own description.
  EXPECT_EQ(session_.host->scode, DISP_E_EXCEPTION);
  EXPECT_EQ(session_.host->description, "The request timed out while waiting for the server's response.\r\n");
  // One request in all: a timeout is not followed by another try.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
  // A timeout drops the object, where a cancel keeps it.
  EXPECT_FALSE(session_.impl->KeptRequest());
  EXPECT_EQ(server.Finish(), "");
}

// One row of the HTTPS test. The description picks both sides of the case: if empty, the server
// has an answer scripted and the connect must succeed; otherwise the script is empty and the text
// is compared as a beginning only.
struct CertificateCase {
  const char* name;
  bool trusted;                // the CA in the platform's Root store
  std::string subjectAltName;  // of the server's certificate
  std::string description;     // "" for success; else how it begins
};

TEST_F(EwsTransportFailure, HttpsChecksTheChainAndTheName) {
  const std::string handshake = "The TLS handshake with the server failed: ";
  const std::vector<CertificateCase> cases = {
      {"trusted, right name", true, "DNS:localhost,IP:127.0.0.1", ""},
      {"unknown CA", false, "DNS:localhost,IP:127.0.0.1",
       handshake + "The server's certificate chain ends at a root that is not trusted.\r\n"},
      {"another name", true, "DNS:other.example.com",
       handshake + "The server's certificate was issued to another name.\r\n"},
  };
  for (const CertificateCase& c : cases) {
    SCOPED_TRACE(c.name);
    session_.NewClient();
    // A new CA for each case, so the root trusted in one row does not vouch for the certificate of
    // the next; the "unknown CA" row would otherwise pass the chain check.
    TestPki pki;
    TestPki::Leaf leaf;
    TestPki::LeafOptions options;
    options.subjectAltName = c.subjectAltName;
    std::string error;
    ASSERT_TRUE(pki.MakeCa(&error)) << error;
    ASSERT_TRUE(pki.MakeLeaf("srv", options, &leaf, &error)) << error;
    if (c.trusted) {
      ASSERT_TRUE(TrustInRootStore(pki.CaCertificate()));
    }
    // A failed handshake lets no request through, so those cases script no answer.
    ScriptedHttpServer server(c.description.empty() ? std::vector<HttpExchange>{Soap(FindFolderAnswer({}))}
                                                    : std::vector<HttpExchange>{});
    ASSERT_TRUE(server.Start({leaf.certificate, leaf.key}, &error)) << error;
    HRESULT hr = ConnectTo(server.port(), {}, true);
    if (c.description.empty()) {
      EXPECT_EQ(hr, S_OK) << Description();
    } else {
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      EXPECT_EQ(Description().rfind(c.description, 0), 0u) << Description();
      EXPECT_TRUE(server.Requests().empty());
      EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
    }
    EXPECT_EQ(server.Finish(), "");
  }
}

TEST_F(EwsTransportFailure, GoesThroughTinyproxyWithTheProxyLogin) {
  ProxyPeer proxy(ProxyPeer::kTinyproxyBasic);
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  for (const char* password : {static_cast<const char*>(ProxyPeer::kPassword), "wrong"}) {
    SCOPED_TRACE(password);
    session_.NewClient();
    // Compares addresses, not text. It holds because the loop's first element is that same
    // kPassword; another copy of the same text would not match.
    bool right = password == ProxyPeer::kPassword;
    ScriptedHttpServer server(right ? std::vector<HttpExchange>{Soap(FindFolderAnswer({{"Inbox", "A1", "C1", "0"}}))}
                                    : std::vector<HttpExchange>{});
    StartPlain(server);
    // With ProxyProtocol 2 the settings named after SOCKS carry the address and login of an HTTP
    // proxy.
    HRESULT hr = ConnectTo(server.port(), {{"ProxyProtocol", Long(2)}, {"SocksProxyServer", Text("127.0.0.1")},
                                           {"SocksProxyPort", Long(proxy.Port())},
                                           {"SocksProxyUser", Text(ProxyPeer::kUser)},
                                           {"SocksProxyPassword", Text(password)}});
    EXPECT_EQ(server.Finish(), "");
    std::vector<RecordedRequest> seen = server.Requests();
    if (!right) {
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
      EXPECT_TRUE(seen.empty()) << "nothing passes the proxy without its login";
      continue;
    }
    ASSERT_EQ(hr, S_OK) << Description() << proxy.Log();
    ASSERT_EQ(seen.size(), 1u);
    // The proxy's forwarding (HTTP/1.0, closing), not the object's own request.
    EXPECT_EQ(seen[0].raw.rfind("POST /ews/exchange.asmx HTTP/1.0\r\n", 0), 0u) << seen[0].raw;
    EXPECT_EQ(Field(seen[0], "Proxy-Authorization"), "") << "the proxy login stays with the proxy";
    EXPECT_EQ(seen[0].body, FindFolderBody(RootSelector()));
  }
}

// One row of the test below: what the server answers and the description it must lead to. Here the
// text is compared in full, CRLF included.
struct WireFailure {
  const char* name;
  HttpExchange exchange;
  std::string description;
};

TEST_F(EwsTransportFailure, FaultsAndAnswersThatAreNoXmlFailTheConnect) {
  // The rows fail at different depths. A status outside the 2xx range gives status and reason,
  // then "; " and the body if there is one; the 401 has neither reason nor body, so "Server Error"
  // fills in and nothing follows the line break. The 200 answers pass that check and fail later,
  // as unreadable XML or by the error code inside it.
  const std::vector<WireFailure> cases = {
      {"soap fault", Soap(SoapFault(), 500, "Internal Server Error"),
       "500 Internal Server Error\r\n; " + SoapFault()},
      {"not XML", Soap("Service is up.", 200, "OK", "text/plain"), "Invalid XML Parser error."},
      {"login page", Soap(HtmlLoginPage(), 200, "OK", "text/html"), "Invalid XML Parser error."},
      {"error code", Soap(ErrorAnswer("FindFolder", "ErrorAccessDenied", "Access is denied.", {"soap", true})),
       "ErrorAccessDenied Access is denied."},
      {"401 with no reason", Soap("", 401, ""), "401 Server Error\r\n"},
  };
  for (const WireFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client per row, since descriptions are appended and would carry over.
    session_.NewClient();
    ScriptedHttpServer server({c.exchange});
    StartPlain(server);
    EXPECT_EQ(ConnectTo(server.port()), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    EXPECT_EQ(session_.host->scode, DISP_E_EXCEPTION) << "a server code, not a system error";
    EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
    EXPECT_TRUE(session_.impl->State().folderList.empty());
    EXPECT_EQ(server.Finish(), "");
  }
}

}  // namespace
}  // namespace qp::test
