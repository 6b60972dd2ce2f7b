// How transfers end against the scripted server: inactivity time-outs and
// their defaults, abort from another thread, a connection closed mid-body,
// the login schemes after a challenge, redirects and the certificate check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/crypt/hmac.h"
#include "platform/ntlm/ntlm_messages.h"
#include "tests/platform/http/xml_http_test_support.h"
#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/scripted_http_wire.h"

namespace qp::test {
namespace {

// Runs a request object over loopback sockets and checks the HRESULT, the error text and what the
// server recorded. Most tests list the expected exchanges, start a scripted server, then drive the
// fixture's one request_ through Get or through separate open, header and send calls. Recorded
// requests are read after Finish. Error text travels through the calling thread's error info, so
// it has to be fetched on that thread, before a later call replaces it. The TLS tests add a
// certificate authority made for each test.
class XmlHttpTransferTest : public XmlHttpTest {
 protected:
  // A synchronous GET; its result, with the error's description in *error.
  HRESULT Get(const std::string& url, std::string* error, const std::string& user = "",
              const std::string& password = "") {
    HRESULT hr = Open(request_.get(), "GET", url, false, user, password);
    // Send runs only after a successful open, so hr keeps the first failure. GetErrorInfo clears
    // the thread's error info as it hands it over, so callers have to use *error; asking for the
    // description again would give an empty text.
    if (SUCCEEDED(hr)) hr = SendNothing(request_.get());
    *error = FAILED(hr) ? LastErrorDescription() : "";
    return hr;
  }
};

// A Win32 code wrapped as an HRESULT: 0x8007 in the upper half, 0x2EE2 = 12002 in the lower, the
// WinHTTP time-out. The other 0x80072... values below are built the same way.
constexpr HRESULT kTimedOut = HResult(0x80072EE2);

// Both replies use 3000 ms against a receive limit of 2000 ms. The dripped body must still
// succeed, because arriving bytes restart the count; the silent reply has nothing to restart it
// and must fail.
TEST_F(XmlHttpTransferTest, ReceiveLimitIsInactivityNotTheWholeTransfer) {
  HttpExchange drip = Exchange("GET", "/drip", Answer(200, "OK", std::string(60, 'd')));
  drip.reply.dripMillis = 3000;
  HttpExchange silence = Exchange("GET", "/silent", Answer(200, "OK", "late"));
  silence.reply.delayMillis = 3000;
  ScriptedHttpServer server({drip, silence});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The arguments are the resolve, connect, send and receive limits, in milliseconds; 0 sets no
  // limit.
  ASSERT_EQ(request_->setTimeouts(0, 2000, 2000, 2000), S_OK);
  ASSERT_EQ(Get(server.Url("/drip"), &error), S_OK) << error;
  EXPECT_EQ(ResponseText(request_.get()), std::string(60, 'd'));
  EXPECT_EQ(Get(server.Url("/silent"), &error), kTimedOut);
  EXPECT_EQ(error, "The request timed out while waiting for the server's response.\r\n");
  // The client gave up on the second reply before it was due, so the server's result is not
  // compared here.
  server.Finish();
}

TEST_F(XmlHttpTransferTest, SendLimitEndsAnUploadTheServerStopsReading) {
  // A listener that never accepts: the kernel takes the connection and
  // buffers what fits, then the upload stands still.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind takes a free one; getsockname below writes the chosen port back
  // into the same structure, in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // Only the send limit is set, so the time-out cannot come from the connect or the receive stage.
  ASSERT_EQ(request_->setTimeouts(0, 0, 1000, 0), S_OK);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/upload";
  ASSERT_EQ(Open(request_.get(), "PUT", url, false), S_OK);
  // The body has to be larger than the socket buffers on both sides. A small one would be taken
  // whole by the kernel, and the request would then wait for a response with no limit.
  Var body = Var::Bytes(std::string(32 * 1024 * 1024, 'u'));
  EXPECT_EQ(request_->send(body.get()), kTimedOut);
  // The code is the same as for a receive time-out; only the text tells which stage ran out of
  // time.
  EXPECT_EQ(LastErrorDescription(), "The request timed out while sending the request to the server.\r\n");
  ::close(listener);
}

// No call to setTimeouts comes before the request, so this test lasts as long as the object's
// default receive limit.
TEST_F(XmlHttpTransferTest, SilentServerTimesOutUnderTheDefaultsWhenNoTimeoutsWereSet) {
  HttpExchange hang = Exchange("GET", "/hang");
  hang.reply.hang = true;
  ScriptedHttpServer server({hang});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EXPECT_EQ(Get(server.Url("/hang"), &error), kTimedOut);
  EXPECT_EQ(error, "The request timed out while waiting for the server's response.\r\n");
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpTransferTest, AbortFromAnotherThreadEndsAWaitAtOnce) {
  HttpExchange hang = Exchange("POST", "/poll");
  hang.reply.hang = true;
  ScriptedHttpServer server({hang});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // With no limits in force, the wait cannot end by a time-out that would hide a broken abort.
  ASSERT_EQ(request_->setTimeouts(0, 0, 0, 0), S_OK);
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/poll"), true), S_OK);
  ASSERT_EQ(SendText(request_.get(), "<Poll/>"), S_OK);
  // The thread borrows this pointer without a reference of its own. That holds because request_
  // keeps its reference until TearDown and the thread is joined before the test body ends.
  IServerXMLHTTPRequest2* shared = request_.get();
  std::thread stopper([&] {
    // Waiting until the server has one request puts the abort in the middle of the wait for the
    // response, not before the request has gone out.
    if (server.WaitForRequests(1)) shared->abort();
  });
  HRESULT waited = WaitDone(request_.get());
  // Joining first means abort has returned before the state is read. Keep ASSERT macros out of the
  // lines between the thread's start and this join: they return from the test, and destroying a
  // joinable std::thread ends the process.
  stopper.join();
  EXPECT_EQ(waited, HResult(0x80072EF1));
  EXPECT_EQ(LastErrorDescription(), "The request was aborted.\r\n");
  // Starts at a value that is no ready state, so a getter that writes nothing cannot pass the
  // check.
  LONG state = -1;
  EXPECT_EQ(request_->get_readyState(&state), S_OK);
  EXPECT_EQ(state, kXmlHttpUninitialized) << "an aborted request reads as unsent";
  server.Finish();
}

// Here the blocking wait is inside send itself, so the main thread is held in Get while the other
// thread aborts. The same pointer and join rules apply as in the asynchronous case.
TEST_F(XmlHttpTransferTest, AbortFromAnotherThreadEndsASynchronousSend) {
  HttpExchange hang = Exchange("GET", "/slow");
  hang.reply.hang = true;
  ScriptedHttpServer server({hang, Exchange("GET", "/after")});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  IServerXMLHTTPRequest2* shared = request_.get();
  std::thread stopper([&] {
    if (server.WaitForRequests(1)) shared->abort();
  });
  EXPECT_EQ(Get(server.Url("/slow"), &error), HResult(0x80072EF1));
  stopper.join();
  EXPECT_EQ(error, "The request was aborted.\r\n");
  // The abort must not stick to the object: a new open and send on it succeed.
  EXPECT_EQ(Get(server.Url("/after"), &error), S_OK) << "the object serves the next request: " << error;
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpTransferTest, ConnectionClosedMidBodyFailsNamingTheStep) {
  HttpExchange cut = Exchange("GET", "/cut", Answer(200, "OK", std::string(1000, 'c')));
  cut.reply.closeMidBody = true;
  ScriptedHttpServer server({cut});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The 200 status had already been sent, but a body that stops short of its 1000 bytes turns the
  // whole call into a failure instead of giving a partial response.
  EXPECT_EQ(Get(server.Url("/cut"), &error), HResult(0x80072EFE));
  EXPECT_EQ(error, "The server closed the connection before the whole response arrived.\r\n");
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpTransferTest, RefusesABodyAboveOneGibibyteBeforeKeepingIt) {
  // 1 GiB is 1073741824 bytes, so this header announces one byte too many. Only two bytes of body
  // are scripted, so the refusal has to come from the announced length, not from counting what
  // arrives.
  HttpExchange huge = Exchange("GET", "/huge", Answer(200, "OK", "xx", {{"Content-Length", "1073741825"}}));
  ScriptedHttpServer server({huge, Exchange("GET", "/limit", Answer(200, "OK", "", {{"Content-Length", "1073741824"}}))});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EXPECT_EQ(Get(server.Url("/huge"), &error), E_OUTOFMEMORY);
  EXPECT_EQ(error, "The server's response body is larger than the limit of 1 GiB.\r\n");
  // The next reply announces exactly 1 GiB and sends none of it. A short receive limit turns the
  // accepted but endless wait into a time-out, which is how the test tells it from a refusal.
  ASSERT_EQ(request_->setTimeouts(0, 0, 0, 500), S_OK);
  EXPECT_EQ(Get(server.Url("/limit"), &error), kTimedOut) << "exactly the limit is read (and waited for)";
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(XmlHttpTransferTest, SendsCredentialsOnlyAfterAChallenge) {
  HttpExchange basic = Exchange("GET", "/basic");
  // The password contains a colon on purpose: Basic joins name and password with a colon and the
  // reader splits at the first one, so "alice:s3cret:x" still gives the password "s3cret:x".
  basic.auth = {HttpAuth::kBasic, "alice", "s3cret:x", nullptr};
  HttpExchange inUrl = Exchange("GET", "/in-url");
  inUrl.auth = {HttpAuth::kBasic, "carol", "pw", nullptr};
  ScriptedHttpServer server({basic, inUrl});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Get(server.Url("/basic"), &error, "alice", "s3cret:x"), S_OK) << error;
  EXPECT_EQ(Status(request_.get()), 200);
  // No user is passed to Get, so the login can come only from the URL.
  ASSERT_EQ(Get("http://carol:pw@127.0.0.1:" + std::to_string(server.port()) + "/in-url", &error), S_OK) << error;
  EXPECT_EQ(Status(request_.get()), 200);
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  // Each login costs two requests, one bare and one repeated after the challenge. Indexes 0 and 2
  // are therefore the bare ones, and the second is bare even though this server has challenged
  // before.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(FieldValue(seen[0].headers, "Authorization"), "");
  EXPECT_EQ(FieldValue(seen[1].headers, "Authorization"), "Basic " + Base64("alice:s3cret:x"));
  EXPECT_EQ(FieldValue(seen[2].headers, "Authorization"), "") << "a login in the URL waits for the challenge too";
}

TEST_F(XmlHttpTransferTest, SendsABearerHeaderAsSet) {
  HttpExchange bearer = Exchange("POST", "/graph");
  bearer.auth = {HttpAuth::kBearer, "", "tok.en-1", nullptr};
  ScriptedHttpServer server({bearer});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/graph"), false), S_OK);
  // Request headers belong to the opened request, so they are set between open and send.
  ASSERT_EQ(SetHeader(request_.get(), "Authorization", "Bearer tok.en-1"), S_OK);
  ASSERT_EQ(SendText(request_.get(), "{}"), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200);
  EXPECT_EQ(server.Finish(), "");
  // A header set by the caller goes out with the first request, so there is no challenge round; a
  // second request would mean it had been held back.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Recomputes the NTLMv2 proof of an authenticate message from the password.
bool ProvesPassword(const std::string& challenge, const std::string& authenticate, const std::string& password) {
  // The fixed part of the message is 64 bytes long, so the field descriptors at 20 and 36 can be
  // read without further checks.
  if (authenticate.size() < 64) return false;
  // A security buffer: 16-bit length, 16-bit room, 32-bit offset (the offset fits 16 bits here).
  auto field = [&](size_t offset) {
    // Little-endian: bytes 0x18 0x01 give 0x18 | 0x01 << 8 = 0x118, which is 280. The casts to
    // unsigned char keep bytes from 0x80 up from being sign-extended.
    size_t length = static_cast<unsigned char>(authenticate[offset]) | static_cast<unsigned char>(authenticate[offset + 1]) << 8;
    size_t from = static_cast<unsigned char>(authenticate[offset + 4]) | static_cast<unsigned char>(authenticate[offset + 5]) << 8;
    return authenticate.substr(from, length);
  };
  // The descriptor at 20 is that of the NT response, the one at 36 that of the user name.
  std::string nt = field(20);
  std::string user;
  // Keeps the low byte of each UTF-16 unit, so 62 00 6f 00 62 00 becomes "bob". This is enough for
  // ASCII names only.
  for (size_t i = 0; i < field(36).size(); i += 2) user += field(36)[i];
  // The first 16 bytes are the proof and the rest is the data it covers, so a response of 16 bytes
  // or fewer has nothing to prove.
  if (nt.size() <= 16) return false;
  uint8_t ntowf[16];
  // The domain is empty because the test logs in as plain "bob"; a domain would change the key and
  // the proof would not match.
  if (!qp::ntlm::NtowfV2({user, "", password}, ntowf)) return false;
  // The proof covers the server's 8-byte challenge, at offset 24 of its message, followed by the
  // client's own data from the response.
  std::string message = challenge.substr(24, 8) + nt.substr(16);
  BYTE proof[16];
  if (!qp::crypt::HmacMd5(ntowf, 16, message.data(), message.size(), proof)) return false;
  return std::memcmp(proof, nt.data(), 16) == 0;
}

TEST_F(XmlHttpTransferTest, AnswersAnNtlmChallengeWithAProofOfThePassword) {
  HttpExchange ntlm = Exchange("POST", "/ews");
  // Name and password stay empty in the script; the callback decides from the two raw messages
  // whether the login holds.
  ntlm.auth = {HttpAuth::kNtlm, "", "", [](const std::string& challenge, const std::string& authenticate) {
                 return ProvesPassword(challenge, authenticate, "Pass-w0rd");
               }};
  ScriptedHttpServer server({ntlm});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/ews"), false, "bob", "Pass-w0rd"), S_OK);
  ASSERT_EQ(SendText(request_.get(), "<x/>"), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200);
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u) << "no credentials, negotiate, authenticate";
  // The body must be sent again with the final request, since the earlier ones ended in a
  // challenge.
  EXPECT_EQ(seen[2].body, "<x/>");
  EXPECT_EQ(server.Connections(), 1) << "the handshake holds one connection";
}

TEST_F(XmlHttpTransferTest, RedirectToAnotherOriginDropsCredentialsAuthorizationAndCookies) {
  // The target starts first because its URL, with the port it was given, goes into the other
  // server's Location header.
  ScriptedHttpServer target({Exchange("GET", "/landed")});
  std::string error;
  ASSERT_TRUE(target.Start(&error)) << error;
  HttpExchange bounce = Exchange("GET", "/start", Answer(302, "Found", "", {{"Location", target.Url("/landed")}}));
  bounce.auth = {HttpAuth::kBasic, "alice", "pw", nullptr};
  ScriptedHttpServer origin({bounce});
  ASSERT_TRUE(origin.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "GET", origin.Url("/start"), false, "alice", "pw"), S_OK);
  ASSERT_EQ(SetHeader(request_.get(), "Cookie", "session=1"), S_OK);
  // An ordinary header as the counterpart: it must survive the redirect, which shows that Cookie
  // was dropped by choice and not because custom headers get lost.
  ASSERT_EQ(SetHeader(request_.get(), "X-Keep", "yes"), S_OK);
  ASSERT_EQ(SendNothing(request_.get()), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 200);
  EXPECT_EQ(origin.Finish(), "");
  EXPECT_EQ(target.Finish(), "");
  std::vector<RecordedRequest> landed = target.Requests();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(FieldValue(landed[0].headers, "Authorization"), "");
  EXPECT_EQ(FieldValue(landed[0].headers, "Cookie"), "");
  EXPECT_EQ(FieldValue(landed[0].headers, "X-Keep"), "yes");
}

TEST_F(XmlHttpTransferTest, NamesTheStepThatFailedInTheTransport) {
  int closedPort = FreeLoopbackPorts(1)[0];
  // The first case uses a port with no listener, so the connect is refused. The second uses the
  // reserved top-level domain .invalid, which never resolves.
  struct Case {
    std::string url;
    HRESULT code;
    std::string text;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", HResult(0x80072EFD),
       "The connection to the server could not be made.\r\n"},
      {"http://no-such-host.invalid/", HResult(0x80072EE7), "The server name could not be resolved.\r\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Get(c.url, &error), c.code) << c.url;
    EXPECT_EQ(error, c.text) << c.url;
  }
}

TEST_F(XmlHttpTransferTest, IgnoresTheEnvironmentsProxy) {
  ScriptedHttpServer server({Exchange("GET", "/direct")});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  int nowhere = FreeLoopbackPorts(1)[0];
  // Both spellings are set because HTTP libraries differ in which one they read. They point at a
  // port with no listener, so a request that obeyed them would fail to connect.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(name, ("http://127.0.0.1:" + std::to_string(nowhere)).c_str(), 1);
  EXPECT_EQ(Get(server.Url("/direct"), &error), S_OK) << error;
  EXPECT_EQ(server.Finish(), "");
  // A direct request names only the path, and "GET /direct " is 12 characters long. A request
  // through a proxy would carry the whole URL after the verb.
  EXPECT_EQ(server.Requests().at(0).raw.substr(0, 12), "GET /direct ");
}

TEST_F(XmlHttpTransferTest, GoesDirectToTheNamesOfTheBypassList) {
  ScriptedHttpServer server({Exchange("GET", "/bypassed")});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The list is split at semicolons and its second entry matches the server's host. The explicit
  // std::string matters: a bare literal would convert to bool and pick that constructor of Var.
  Var proxy("127.0.0.1:" + std::to_string(FreeLoopbackPorts(1)[0])), bypass(std::string("example.org;127.0.0.1"));
  ASSERT_EQ(request_->setProxy(SXH_PROXY_SET_PROXY, proxy.get(), bypass.get()), S_OK);
  EXPECT_EQ(Get(server.Url("/bypassed"), &error), S_OK) << error;
  // An empty VARIANT as the bypass list. The same URL now fails at the proxy, which proves that
  // the list was what let the first request through.
  Var none;
  ASSERT_EQ(request_->setProxy(SXH_PROXY_SET_PROXY, proxy.get(), none.get()), S_OK);
  EXPECT_EQ(Get(server.Url("/bypassed"), &error), HResult(0x80072EFD)) << "the proxy is not there";
  EXPECT_EQ(server.Finish(), "");
}

// A 303 turns the POST into a GET without a body, a 307 leaves the GET as it is, and a 308 repeats
// the PUT with its body. The relative Location values are resolved against the current URL.
TEST_F(XmlHttpTransferTest, FollowsRedirectsWithTheMethodTheStatusAsksFor) {
  ScriptedHttpServer server({
      Exchange("POST", "/a", Answer(303, "See Other", "", {{"Location", "/b"}})),
      Exchange("GET", "/b", Answer(307, "Temporary Redirect", "", {{"Location", "/c"}})),
      Exchange("GET", "/c", Answer(200, "OK", "end")),
      Exchange("PUT", "/d", Answer(308, "Permanent Redirect", "", {{"Location", "/e"}})),
      Exchange("PUT", "/e", Answer(201, "Created")),
  });
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(Open(request_.get(), "POST", server.Url("/a"), false), S_OK);
  ASSERT_EQ(SendText(request_.get(), "form"), S_OK) << LastErrorDescription();
  EXPECT_EQ(ResponseText(request_.get()), "end");
  ASSERT_EQ(Open(request_.get(), "PUT", server.Url("/d"), false), S_OK);
  ASSERT_EQ(SendText(request_.get(), "kept"), S_OK) << LastErrorDescription();
  EXPECT_EQ(Status(request_.get()), 201);
  EXPECT_EQ(server.Finish(), "");
  std::vector<RecordedRequest> seen = server.Requests();
  // Three requests for the first chain and two for the second, so index 1 is the GET after the 303
  // and index 4 the PUT after the 308.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[4].body, "kept");
}

// Adds a fresh certificate authority and a server certificate signed by it. The authority is not
// trusted until a test puts it into the root store.
class XmlHttpTlsTest : public XmlHttpTransferTest {
 protected:
  void SetUp() override {
    XmlHttpTransferTest::SetUp();
    std::string error;
    ASSERT_TRUE(pki_.MakeCa(&error)) << error;
    ASSERT_TRUE(pki_.MakeLeaf("srv", {}, &leaf_, &error)) << error;
  }
  TestPki pki_;
  TestPki::Leaf leaf_;
};

TEST_F(XmlHttpTlsTest, RefusesACertificateFromAnUnknownCaWithItsReason) {
  ScriptedHttpServer server({Exchange("GET", "/")});
  std::string error;
  // Passing a certificate and key makes the server speak TLS; the handshake then fails on the
  // client's side because the authority is in no root store.
  ASSERT_TRUE(server.Start({leaf_.certificate, leaf_.key}, &error)) << error;
  EXPECT_EQ(Get(server.Url("/"), &error), HResult(0x80072F8F));
  EXPECT_EQ(error, "The TLS handshake with the server failed: "
                   "The server's certificate chain ends at a root that is not trusted.\r\n");
  server.Finish();
}

TEST_F(XmlHttpTlsTest, TrustsTheRootStoreAndRefusesARedirectFromHttpsToHttp) {
  // Has to come before the first request: it is the only difference from the refused handshake in
  // the test above.
  ASSERT_TRUE(TrustInRootStore(pki_.CaCertificate()));
  // Has no exchanges to serve; it exists so that the redirect points at a live http address.
  ScriptedHttpServer plain({});
  std::string error;
  ASSERT_TRUE(plain.Start(&error)) << error;
  ScriptedHttpServer secure({Exchange("GET", "/ok", Answer(200, "OK", "secure")),
                             Exchange("GET", "/down", Answer(301, "Moved", "", {{"Location", plain.Url("/")}}))});
  ASSERT_TRUE(secure.Start({leaf_.certificate, leaf_.key}, &error)) << error;
  ASSERT_EQ(Get(secure.Url("/ok"), &error), S_OK) << error;
  EXPECT_EQ(ResponseText(request_.get()), "secure");
  EXPECT_EQ(Get(secure.Url("/down"), &error), HResult(0x80072F7C));
  EXPECT_EQ(error, "The server redirected the request from https to http; the redirect was not followed.\r\n");
  EXPECT_EQ(secure.Finish(), "");
  EXPECT_EQ(plain.Finish(), "");
  // No connection at all shows that the redirect was refused before connecting, not after a
  // request had gone out in the clear.
  EXPECT_EQ(plain.Connections(), 0);
}

}  // namespace
}  // namespace qp::test
