// The request object against a real Apache httpd (WebDAV, Basic, Digest,
// redirects, https) and through real HTTP proxies with a login.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/platform/http/xml_http_test_support.h"
#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/peers_apache.h"
#include "tests/support/peers_proxies.h"
#include "tests/support/scripted_http_server.h"

namespace qp::test {
namespace {

// Starts a real Apache with a certificate from a CA made for the test, and sends it requests
// through the request object inherited from XmlHttpTest. Call wraps the common case of one
// synchronous request with a login; tests that need other settings use Open and the send helpers
// directly. The CA is not trusted at first, so the https parts call TrustInRootStore before they
// expect success. XmlHttpProxyTest builds on the same fixture and puts a proxy in between.
class XmlHttpApacheTest : public XmlHttpTest {
 protected:
  void SetUp() override {
    XmlHttpTest::SetUp();
    std::string error;
    // The order matters: the leaf comes from the CA, and Apache is started with the leaf's
    // certificate and key. An ASSERT that fails here also keeps the test body from running.
    ASSERT_TRUE(pki_.MakeCa(&error)) << error;
    ASSERT_TRUE(pki_.MakeLeaf("localhost", {}, &leaf_, &error)) << error;
    ASSERT_TRUE(apache_.Start(leaf_.certificate, leaf_.key, &error)) << error;
  }
  void TearDown() override {
    apache_.Stop();
    XmlHttpTest::TearDown();
  }
  // One synchronous request with the DAV login; its status (0 on a failure).
  long Call(const std::string& verb, const std::string& url, const std::string& body = "",
            const HttpFields& headers = {}, const char* password = ApachePeer::kPassword) {
    // 0 is no HTTP status, so a failed call can't be mistaken for an answer. The same request
    // object is opened anew for each call.
    if (FAILED(Open(request_.get(), verb, url, false, ApachePeer::kUser, password))) return 0;
    for (const auto& [name, value] : headers) SetHeader(request_.get(), name, value);
    // GET goes out without a body; the other verbs send text, even when it is empty.
    HRESULT hr = verb == "GET" ? SendNothing(request_.get()) : SendText(request_.get(), body);
    return FAILED(hr) ? 0 : Status(request_.get());
  }
  TestPki pki_;
  TestPki::Leaf leaf_;
  ApachePeer apache_;
};

TEST_F(XmlHttpApacheTest, RunsTheWebDavVerbsWithBasicOnOneKeptConnection) {
  const std::string dav = apache_.HttpUrl("/dav/");
  const std::string propfind = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>";
  const std::string proppatch =
      "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:Q=\"urn:qp:\"><D:set><D:prop>"
      "<Q:color>blue</Q:color></D:prop></D:set></D:propertyupdate>";
  // Each step builds on the earlier ones: COPY needs a.txt and col/, MOVE turns a.txt into c.txt,
  // and the second DELETE gets 404 because the first one worked. Steps can't be reordered or
  // dropped alone.
  struct Step {
    std::string verb, path, body;
    HttpFields headers;
    long status;
  } steps[] = {
      {"PUT", "a.txt", "first", {}, 201},
      {"GET", "a.txt", "", {}, 200},
      {"MKCOL", "col/", "", {}, 201},
      {"COPY", "a.txt", "", {{"Destination", dav + "col/b.txt"}}, 201},
      {"MOVE", "a.txt", "", {{"Destination", dav + "c.txt"}}, 201},
      {"PROPFIND", "", propfind, {{"Depth", "1"}, {"Content-Type", "text/xml"}}, 207},
      {"PROPPATCH", "c.txt", proppatch, {{"Content-Type", "text/xml"}}, 207},
      {"DELETE", "c.txt", "", {}, 204},
      {"DELETE", "c.txt", "", {}, 404},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Call(s.verb, dav + s.path, s.body, s.headers), s.status) << s.verb << " " << s.path << ": "
                                                                        << LastErrorDescription();
    if (s.verb == "GET") {
      EXPECT_EQ(ResponseText(request_.get()), "first");
    }
    if (s.verb == "PROPFIND") {
      EXPECT_NE(ResponseText(request_.get()).find("multistatus"), std::string::npos);
    }
  }
  // 9 steps, each logged once with a 401 and once with the login, make 18 lines.
  const std::string accessLog = apache_.AccessLogOf(18);
  std::istringstream log(accessLog);
  std::set<std::string> clientPorts;
  int lines = 0;
  // The first word of a log line is the client's port and getline drops the rest. A new connection
  // would come from another port, so a set of size 1 means that one connection carried all
  // requests.
  for (std::string port, rest; log >> port && std::getline(log, rest); ++lines) clientPorts.insert(port);
  EXPECT_GE(lines, 18) << "each request once without and once with credentials";
  EXPECT_EQ(clientPorts.size(), 1u) << accessLog;
}

TEST_F(XmlHttpApacheTest, AnswersDigestAndRefusesAWrongPassword) {
  EXPECT_EQ(Call("GET", apache_.HttpUrl("/ddav/readme.txt")), 200) << LastErrorDescription();
  EXPECT_EQ(ResponseText(request_.get()), "dav\n");
  // The wrong password comes between two good logins: the earlier success must not help it, and
  // its failure must not spoil the PUT that follows.
  EXPECT_EQ(Call("GET", apache_.HttpUrl("/ddav/readme.txt"), "", {}, "wrong"), 401);
  EXPECT_EQ(Call("PUT", apache_.HttpUrl("/ddav/d.txt"), "digest"), 201);
}

TEST_F(XmlHttpApacheTest, KeepsCredentialsOnTheSameHostAndDropsThemForAnother) {
  // Both calls hand over the same login. The 200 shows that it survived the redirect, the 401 that
  // the redirect to the other host was followed without it.
  EXPECT_EQ(Call("GET", apache_.HttpUrl("/old")), 200) << LastErrorDescription();
  EXPECT_EQ(ResponseText(request_.get()), "dav\n");
  EXPECT_EQ(Call("GET", apache_.HttpUrl("/away")), 401) << "localhost is another host";
}

TEST_F(XmlHttpApacheTest, KeepsTheRawBytesOfEightBitAndBinaryBodies) {
  std::string latin1, binary;
  // The counters are int because an 8-bit one could never reach 0x100. latin1 gets the 128 values
  // from 0x80 up, binary all 256 including zero.
  for (int i = 0x80; i < 0x100; ++i) latin1 += static_cast<char>(i);
  for (int i = 0; i < 0x100; ++i) binary += static_cast<char>(i);
  ASSERT_EQ(Call("GET", apache_.HttpUrl("/latin1.txt")), 200);
  EXPECT_EQ(ResponseBody(request_.get()), latin1);
  ASSERT_EQ(Call("GET", apache_.HttpUrl("/binary.bin")), 200);
  EXPECT_EQ(ResponseBody(request_.get()), binary);
  // Sent as a byte array and not through SendText, so no text conversion can touch it. The GET
  // below reads the file back to prove the round trip.
  Var bytes = Var::Bytes(binary);
  ASSERT_EQ(Open(request_.get(), "PUT", apache_.HttpUrl("/dav/b.bin"), false, ApachePeer::kUser, ApachePeer::kPassword),
            S_OK);
  ASSERT_EQ(request_->send(bytes.get()), S_OK);
  EXPECT_EQ(Status(request_.get()), 201);
  ASSERT_EQ(Call("GET", apache_.HttpUrl("/dav/b.bin")), 200);
  EXPECT_EQ(ResponseBody(request_.get()), binary);
}

TEST_F(XmlHttpApacheTest, ServesHttpsOnceTheCaIsInTheRootStoreAndRefusesItBefore) {
  std::string url = apache_.HttpsUrl("/index.html");
  ASSERT_EQ(Open(request_.get(), "GET", url, false), S_OK);
  // The refusal has to be checked first, because the CA is trusted from TrustInRootStore on.
  EXPECT_EQ(SendNothing(request_.get()), HResult(0x80072F8F));
  EXPECT_NE(LastErrorDescription().find("root that is not trusted"), std::string::npos);
  ASSERT_TRUE(TrustInRootStore(pki_.CaCertificate()));
  // A new object makes the second attempt, so nothing kept from the failed one can influence it.
  Ref<IServerXMLHTTPRequest2> fresh;
  ASSERT_TRUE(CreateRequest(&fresh, u"MSXML2.ServerXMLHTTP"));
  ASSERT_EQ(Open(fresh.get(), "GET", url, true), S_OK);
  ASSERT_EQ(SendNothing(fresh.get()), S_OK);
  LONG state = 0;
  // The state is read before each wait, and the loop also ends on a failed read or after 30 waits
  // of one second. Hence the check of state after it.
  for (int i = 0; i < 30 && SUCCEEDED(fresh->get_readyState(&state)) && state != kXmlHttpCompleted; ++i) {
    Var one(1L);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(fresh->waitForResponse(one.get(), &done), S_OK) << LastErrorDescription();
  }
  ASSERT_EQ(state, kXmlHttpCompleted) << LastErrorDescription();
  EXPECT_EQ(Status(fresh.get()), 200);
  EXPECT_EQ(ResponseText(fresh.get()), "hello\n");
}

// The parameter chooses the proxy; Apache, the CA and request_ come from the inherited SetUp.
class XmlHttpProxyTest : public XmlHttpApacheTest, public ::testing::WithParamInterface<ProxyPeer::Kind> {};

TEST_P(XmlHttpProxyTest, GoesThroughTheProxyWithItsLogin) {
  ProxyPeer proxy(GetParam());
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  Var server(std::string("127.0.0.1:") + std::to_string(proxy.Port())), none;
  // Proxy and proxy login are set once, before the first Open, and must still hold for the https
  // request, which doesn't set them again.
  ASSERT_EQ(request_->setProxy(SXH_PROXY_SET_PROXY, server.get(), none.get()), S_OK);
  Var user(std::string(ProxyPeer::kUser)), password(std::string(ProxyPeer::kPassword));
  ASSERT_EQ(request_->setProxyCredentials(user.get().bstrVal, password.get().bstrVal), S_OK);
  ASSERT_EQ(Open(request_.get(), "GET", apache_.HttpUrl("/index.html"), false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200) << proxy.Log();
  EXPECT_EQ(ResponseText(request_.get()), "hello\n");
  // https goes through a tunnel the proxy opens with the same login.
  ASSERT_TRUE(TrustInRootStore(pki_.CaCertificate()));
  // Two logins are in play here: the proxy's for opening the tunnel and Apache's for the page
  // inside it.
  ASSERT_EQ(Open(request_.get(), "GET", apache_.HttpsUrl("/dav/readme.txt"), false, ApachePeer::kUser,
                 ApachePeer::kPassword),
            S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription() << proxy.Log();
  EXPECT_EQ(Status(request_.get()), 200);
  EXPECT_EQ(ResponseText(request_.get()), "dav\n");
  // The proxy's own answer to CONNECT commonly carries this phrase. It must not show up among the
  // headers of the real response.
  EXPECT_EQ(ResponseHeaders(request_.get()).find("Connection established"), std::string::npos);
}

TEST_F(XmlHttpApacheTest, LogsInWithNtlmAtARealNtlmServer) {
  // This peer acts as the web server and not as a proxy: it is given Apache's port, and the URL
  // names the peer's own port.
  ProxyPeer ntlm(ProxyPeer::kSquidNtlmServer, apache_.HttpPort());
  std::string error;
  ASSERT_TRUE(ntlm.Start(&error)) << error;
  std::string url = "http://127.0.0.1:" + std::to_string(ntlm.Port()) + "/index.html";
  // First without a login, to see that the server really asks for NTLM. The same object then
  // repeats the URL with one.
  ASSERT_EQ(Open(request_.get(), "GET", url, false), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 401);
  EXPECT_NE(ResponseHeaders(request_.get()).find("WWW-Authenticate: NTLM"), std::string::npos);
  ASSERT_EQ(Open(request_.get(), "GET", url, false, "bob", "Pass-w0rd"), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200) << ntlm.Log();
  EXPECT_EQ(ResponseText(request_.get()), "hello\n");
}

// Only the kinds that act as proxies are listed; the NTLM server has its own test above.
INSTANTIATE_TEST_SUITE_P(Proxies, XmlHttpProxyTest,
                         ::testing::Values(ProxyPeer::kTinyproxyBasic, ProxyPeer::kSquidBasic));

}  // namespace
}  // namespace qp::test
