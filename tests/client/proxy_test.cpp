// The proxy handshakes against a byte-exact scripted proxy: request bytes,
// every refusal code and text, the lengths the messages cannot carry, the
// HTTP proxy's Basic and NTLM rounds, and hostile replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "client/ntlm_exchange.h"
#include "client/proxy_handshake.h"
#include "client/proxy_http.h"
#include "platform/net/winsock_errors.h"
#include "tests/client/support/recording_transport_host.h"
#include "tests/support/peers_proxies.h"

namespace qp::client {
namespace {

using test::ScriptedProxy;

class TestHost final : public test::RecordingTransportHost {
 public:
  TestHost() : RecordingTransportHost(1) {}
};

// Keeps native label and refusal text apart, so a test can tell which of the two calls reported a
// failure.
class TestReport final : public ProxyReport {
 public:
  void SetNativeError(DWORD code, const char* label) override {
    native = code;
    nativeLabel = label ? label : "";
  }
  void SetProxyRefusal(const std::string& code, DWORD nativeCode, const std::string& text) override {
    serverCode = code;
    // A refusal without a native code leaves the earlier value. The HTTP refusals rely on this
    // when they expect native to be still 0.
    if (nativeCode) native = nativeCode;
    description = text;
  }
  // Texts are joined, so a line recorded twice or an unexpected extra line breaks the comparison.
  void Record(const std::string& text) override { recorded += text; }
  DWORD native = 0;
  std::string nativeLabel, serverCode, description, recorded;
};

// Everything one handshake leaves behind. The host is declared before the transport, because
// members are built in that order and the transport takes a reference to the host.
struct ProxyRun {
  TestHost host;
  Transport transport{host};
  TestReport report;
  std::string problems, received;
  bool ok = false;
};

// Connects to a scripted proxy and runs one handshake to host:port.
void Handshake(ProxyRun* run, std::vector<ScriptedProxy::Step> script, ProxySettings settings, const char* host,
               int port) {
  // The proxy exists before the client connects, since its port is only known from the running
  // object. The host and port in settings are overwritten here, so callers leave them out; the
  // host and port parameters name the target behind the proxy.
  ScriptedProxy proxy(std::move(script));
  settings.host = "127.0.0.1";
  settings.port = proxy.Port();
  // A failed connect leaves only this function. The test goes on with ok still false, so its own
  // checks have to notice it.
  ASSERT_TRUE(run->transport.SocketConnect("127.0.0.1", proxy.Port()));
  run->ok = ProxyHandshake(run->transport, run->report, settings, host, port);
  // The client side is closed before the proxy is asked to finish, and the problems and received
  // bytes are taken only after that.
  run->transport.Close();
  run->problems = proxy.Finish();
  run->received = proxy.Received();
}

// Builds binary messages from numbers. A string literal would stop at the first zero byte, and
// values such as 255 do not fit a signed char without the cast.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Fills in the protocol and the login only. The HTTP tests and the unknown protocol test use it as
// well, despite its name.
ProxySettings Socks(LONG protocol, std::string user = "", std::string password = "") {
  ProxySettings s;
  s.protocol = protocol;
  s.user = std::move(user);
  s.password = std::move(password);
  return s;
}

// Port 366 is 1 * 256 + 110, sent as 0x01 0x6E. Both bytes differ and neither is zero, so a
// swapped byte order would be seen. The user id follows the address and ends with a zero byte; 90
// in the second reply byte grants the request.
TEST(ProxySocks4, GrantedRequestCarriesAddressPortAndUserId) {
  ProxyRun run;
  Handshake(&run,
            {ScriptedProxy::Expect(Bytes({4, 1, 0x01, 0x6E, 127, 0, 0, 1}) + "bob" + Bytes({0})),
             ScriptedProxy::Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0}))},
            Socks(kProxySocks4, "bob"), "127.0.0.1", 366);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.problems, "");
  EXPECT_EQ(run.report.recorded, "Socks4 proxy server connected target server successfully.\r\n");
}

// The second reply byte selects the text. Codes 91 to 93 have their own, and 77 stands for the
// rest, whose text has a blank after the number. The texts are compared whole, so spelling and
// spacing count.
TEST(ProxySocks4, RefusalCodesGiveTheirTexts) {
  struct Case { int code; const char* description; } cases[] = {
      {91, "Socks4 Proxy: Request rejected or failed.\r\nNativeErrorCode: 91\r\n"},
      {92, "Socks4 Proxy: Request rejected becasue SOCKS server cannot connect to identd on the client.\r\n"
           "NativeErrorCode: 92\r\n"},
      {93, "Socks4 Proxy: Request rejected because the client program and identd report different user-ids.\r\n"
           "NativeErrorCode: 93\r\n"},
      {77, "Socks4 Proxy: Unknown error with socks4 proxy server.\r\nNativeErrorCode: 77 \r\n"},
  };
  for (const auto& c : cases) {
    ProxyRun run;
    // Without a user the id is empty, but its closing zero byte is still sent, which makes the
    // request 9 bytes long.
    Handshake(&run, {ScriptedProxy::Expect(Bytes({4, 1, 0, 110, 127, 0, 0, 1, 0})),
                     ScriptedProxy::Send(Bytes({0, c.code, 0, 0, 0, 0, 0, 0}))},
              Socks(kProxySocks4), "127.0.0.1", 110);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.report.serverCode, std::to_string(c.code));
    EXPECT_EQ(run.report.native, DWORD(c.code));
    EXPECT_EQ(run.report.description, c.description);
  }
}

// The limits are checked before anything is sent, so no cut-off message reaches the proxy. SOCKS5
// has a single length byte for user and password, so 256 is the first length that cannot be
// written. SOCKS4 has room for four address bytes only, so a target known just by an IPv6 address
// counts as not found.
TEST(ProxySocks, WhatTheMessagesCannotCarryIsRefusedUnsent) {
  struct Case {
    const char* what;
    LONG protocol;
    std::string user, password, host;
    DWORD native;
  } cases[] = {
      {"SOCKS4 user id of 292 bytes", kProxySocks4, std::string(292, 'u'), "", "127.0.0.1", 87},
      {"SOCKS4 target with IPv6 only", kProxySocks4, "", "", "::1", net::WSAHOST_NOT_FOUND},
      {"SOCKS5 name of 114 bytes", kProxySocks5, "", "", std::string(114, 'h'), 87},
      {"SOCKS5 user of 256 bytes", kProxySocks5, std::string(256, 'u'), "pw", "127.0.0.1", 87},
      {"SOCKS5 password of 256 bytes", kProxySocks5, "u", std::string(256, 'p'), "127.0.0.1", 87},
  };
  for (const auto& c : cases) {
    ProxyRun run;
    Handshake(&run, {ScriptedProxy::Silence()}, Socks(c.protocol, c.user, c.password), c.host.c_str(), 110);
    EXPECT_FALSE(run.ok) << c.what;
    EXPECT_EQ(run.report.native, c.native) << c.what;
    // The connection itself was made, but not even the SOCKS5 greeting may have gone out.
    EXPECT_EQ(run.received, "") << c.what;
  }
}

TEST(ProxySocks4, LongestUserIdFits) {
  ProxyRun run;
  // One byte less than the refused length above. With 8 bytes in front and the closing zero the
  // request is 8 + 291 + 1 = 300 bytes.
  std::string user(291, 'u');
  Handshake(&run, {ScriptedProxy::Expect(Bytes({4, 1, 0, 110, 127, 0, 0, 1}) + user + Bytes({0})),
                   ScriptedProxy::Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0}))},
            Socks(kProxySocks4, user), "127.0.0.1", 110);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.problems, "");
}

// The fourth byte gives the address type: 1 is followed by 4 bytes, 3 by a length byte and a name,
// 4 by 16 bytes. A name is passed on unresolved. The replies differ in length in the same way, 10,
// 11 and 22 bytes, so the client has to work out from the type how much to read.
TEST(ProxySocks5, TargetsAndRepliesOfEachAddressType) {
  // The proxy's choice of method 0, which goes straight on to the connect request without a login.
  std::string ok5 = Bytes({5, 0});
  struct Case {
    const char* host;
    std::string request, reply;
  } cases[] = {
      {"127.0.0.1", Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 110}), Bytes({5, 0, 0, 1, 127, 0, 0, 1, 4, 0})},
      {"mail.example", Bytes({5, 1, 0, 3, 12}) + "mail.example" + Bytes({0, 110}),
       Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 1})},
      {"::1", Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 110}),
       Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 1})},
  };
  for (const auto& c : cases) {
    ProxyRun run;
    // A user without a password offers no login.
    Handshake(&run,
              {ScriptedProxy::Expect(Bytes({5, 1, 0})), ScriptedProxy::Send(ok5), ScriptedProxy::Expect(c.request),
               ScriptedProxy::Send(c.reply), ScriptedProxy::Silence()},
              Socks(kProxySocks5, "user", ""), c.host, 110);
    EXPECT_TRUE(run.ok) << c.host << run.report.description;
    EXPECT_EQ(run.problems, "") << c.host;
    EXPECT_EQ(run.report.recorded, "Socks5 proxy server connected target server successfully.\r\n");
  }
}

// With user and password the greeting offers two methods, 0 and 2, and without them only 0. The
// proxy's choice decides whether the login message is sent before the connect request. Each script
// stops at the step that refuses, and the code reported is the byte that caused it.
TEST(ProxySocks5, LoginAndRefusals) {
  std::string connect = Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 110});
  // The login has a version byte of its own, 1, then each text behind its length: 3 for bob and 2
  // for pw.
  std::string login = Bytes({1, 3}) + "bob" + Bytes({2}) + "pw";
  struct Case {
    const char* what;
    std::string user, password;
    std::vector<ScriptedProxy::Step> script;
    bool ok;
    const char* code;
    const char* description;
  } cases[] = {
      {"login accepted", "bob", "pw",
       {ScriptedProxy::Expect(Bytes({5, 2, 0, 2})), ScriptedProxy::Send(Bytes({5, 2})),
        ScriptedProxy::Expect(login), ScriptedProxy::Send(Bytes({1, 0})), ScriptedProxy::Expect(connect),
        ScriptedProxy::Send(Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}))},
       true, "", ""},
      {"bad login", "bob", "pw",
       {ScriptedProxy::Expect(Bytes({5, 2, 0, 2})), ScriptedProxy::Send(Bytes({5, 2})),
        ScriptedProxy::Expect(login), ScriptedProxy::Send(Bytes({1, 1}))},
       false, "1", "Socks5 Proxy: Bad Username/Password.\r\nNativeErrorCode: 1\r\n"},
      {"no method accepted", "", "",
       {ScriptedProxy::Expect(Bytes({5, 1, 0})), ScriptedProxy::Send(Bytes({5, 255}))},
       false, "255",
       "Socks5 Proxy: None of the authentication method was accepted by socks5 proxy server.\r\n"
       "NativeErrorCode: 255\r\n"},
      {"login wanted without credentials", "", "",
       {ScriptedProxy::Expect(Bytes({5, 1, 0})), ScriptedProxy::Send(Bytes({5, 2}))},
       false, "2", "Socks5 Proxy: User authentication is required by socks5 proxy server.\r\nNativeErrorCode: 2\r\n"},
      {"connection refused", "", "",
       {ScriptedProxy::Expect(Bytes({5, 1, 0})), ScriptedProxy::Send(Bytes({5, 0})), ScriptedProxy::Expect(connect),
        ScriptedProxy::Send(Bytes({5, 5, 0, 1, 0}))},
       false, "5", "Socks5 Proxy: Connection refused.\r\nNativeErrorCode: 5\r\n"},
      {"unknown reply", "", "",
       {ScriptedProxy::Expect(Bytes({5, 1, 0})), ScriptedProxy::Send(Bytes({5, 0})), ScriptedProxy::Expect(connect),
        ScriptedProxy::Send(Bytes({5, 9, 0, 1, 0}))},
       false, "9", "Socks5 Proxy: Unknown error with socks5 proxy server.\r\nNativeErrorCode: 9\r\n"},
  };
  // The two refused connects answer with 5 bytes, while a full reply with an IPv4 address has 10.
  // The refusal must therefore be reported without waiting for the rest of the address.
  for (auto& c : cases) {
    ProxyRun run;
    Handshake(&run, c.script, Socks(kProxySocks5, c.user, c.password), "127.0.0.1", 110);
    EXPECT_EQ(run.ok, c.ok) << c.what;
    EXPECT_EQ(run.problems, "") << c.what;
    EXPECT_EQ(run.report.serverCode, c.code) << c.what;
    EXPECT_EQ(run.report.description, c.description) << c.what;
  }
}

// The proxy takes the connection but does not answer the greeting. The wait has to end with the
// timeout code instead of hanging.
TEST(ProxySocks5, SilentProxyTimesOut) {
  ProxyRun run;
  Handshake(&run, {ScriptedProxy::Silence()}, Socks(kProxySocks5), "127.0.0.1", 110);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.report.native, net::WSAETIMEDOUT);
}

// The value 7 is none of the known protocols. The connection to the proxy is already up at this
// point, so the code comes from ProxyHandshake and not from connecting.
TEST(ProxyProtocol, UnknownProtocolIs10065) {
  ProxyRun run;
  Handshake(&run, {ScriptedProxy::Silence()}, Socks(7), "127.0.0.1", 110);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.report.native, 10065u);
}

// The request up to its last fixed header, without the blank line that ends the head. Each test
// adds that itself, with or without a Proxy-Authorization line in front.
const char kConnectHead[] =
    "CONNECT mail.example:110 HTTP/1.1\r\nUser-Agent: Quillpost Obj Client\r\nHost: mail.example:110\r\n"
    "Content-Length: 0\r\nProxy-Connection: Keep-Alive\r\n";

// The proxy must get the real credentials, while the transcript shows six asterisks in their
// place. The reply carries the first bytes of the tunnelled server behind its head, and they must
// not disturb the handshake.
TEST(ProxyHttp, BasicCredentialsAreMaskedInTheRecord) {
  ProxyRun run;
  std::string request = std::string(kConnectHead) + "Proxy-Authorization: Basic Ym9iOnB3\r\n\r\n";
  Handshake(&run,
            {ScriptedProxy::Expect(request), ScriptedProxy::Send("HTTP/1.1 200 Connection established\r\n\r\n+OK")},
            Socks(kProxyHttp, "bob", "pw"), "mail.example", 110);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.problems, "");
  // The transcript is compared whole, so neither the proxy's reply nor the bytes behind it may
  // appear there.
  EXPECT_EQ(run.host.transcript, "Connected\r\n" + std::string(kConnectHead) + "Proxy-Authorization: Basic ******\r\n\r\n");
  EXPECT_EQ(run.host.transcript.find("Ym9iOnB3"), std::string::npos);
}

// A refusal with a status gives the reply's head in the description, without its closing blank
// line and without the body: the "abc" of the second case does not appear. That case also shows
// that Basic is not tried again after it was turned down. A status line without a blank has no
// code to read and is reported as 500. The last two cases fail on size, so they give a native code
// and no server code.
TEST(ProxyHttp, RefusalsAndHostileReplies) {
  std::string plain = std::string(kConnectHead) + "\r\n";
  struct Case {
    const char* what;
    std::string user, password;
    std::vector<ScriptedProxy::Step> script;
    DWORD native;
    const char* code;
    const char* description;
  } cases[] = {
      {"407 without credentials", "", "",
       {ScriptedProxy::Expect(plain),
        ScriptedProxy::Send("HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n\r\n")},
       0, "407",
       "Http Proxy: HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
       "NativeErrorCode:407\r\n"},
      {"407 offering only Basic after Basic", "bob", "pw",
       {ScriptedProxy::ExpectHead(),
        ScriptedProxy::Send("HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 3\r\n\r\nabc")},
       0, "407",
       "Http Proxy: HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 3\r\n"
       "NativeErrorCode:407\r\n"},
      {"status line without a blank", "", "", {ScriptedProxy::Expect(plain), ScriptedProxy::Send("HTTP/1.1\r\n\r\n")},
       0, "500", "Http Proxy: HTTP/1.1\r\nNativeErrorCode: 500\r\n"},
      {"huge Content-Length is not drained", "", "",
       {ScriptedProxy::Expect(plain),
        ScriptedProxy::Send("HTTP/1.1 502 Bad\r\nContent-Length: 99999999999999999999\r\n\r\n"),
        ScriptedProxy::Silence()},
       net::WSAEMSGSIZE, "", ""},
      {"head without end is bounded", "", "",
       {ScriptedProxy::Expect(plain), ScriptedProxy::Send("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x')),
        ScriptedProxy::Silence()},
       net::WSAEMSGSIZE, "", ""},
  };
  // The silent steps keep the connection open after the oversized replies. A client that tried to
  // read the announced body, or waited for the end of the head, would run into the timeout instead
  // of WSAEMSGSIZE.
  for (auto& c : cases) {
    ProxyRun run;
    Handshake(&run, c.script, Socks(kProxyHttp, c.user, c.password), "mail.example", 110);
    EXPECT_FALSE(run.ok) << c.what;
    EXPECT_EQ(run.problems, "") << c.what;
    EXPECT_EQ(run.report.native, c.native) << c.what;
    EXPECT_EQ(run.report.serverCode, c.code) << c.what;
    // An empty description marks the cases that end with a native code, where the text is not
    // compared.
    if (*c.description) {
      EXPECT_EQ(run.report.description, c.description) << c.what;
    }
  }
}

// The host is copied into the request line and the Host header, so a line break in it would add a
// header line of its own. The name is refused before any byte is sent.
TEST(ProxyHttp, HostWithLineBreakIsRefusedUnsent) {
  ProxyRun run;
  Handshake(&run, {ScriptedProxy::Silence()}, Socks(kProxyHttp), "mail\r\nX-Evil: 1", 110);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.report.native, 87u);
  EXPECT_EQ(run.received, "");
}

// The challenge message of the protocol's NTLMv2 example, as base64.
std::string ExampleChallengeBase64() {
  static const unsigned char kChallenge[] = {
      0x4e, 0x54, 0x4c, 0x4d, 0x53, 0x53, 0x50, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x0c, 0x00, 0x38, 0x00,
      0x00, 0x00, 0x33, 0x82, 0x8a, 0xe2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x24, 0x00, 0x44, 0x00, 0x00, 0x00, 0x06, 0x00, 0x70, 0x17, 0x00, 0x00,
      0x00, 0x0f, 0x53, 0x00, 0x65, 0x00, 0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x02, 0x00, 0x0c, 0x00,
      0x44, 0x00, 0x6f, 0x00, 0x6d, 0x00, 0x61, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x01, 0x00, 0x0c, 0x00, 0x53, 0x00,
      0x65, 0x00, 0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00};
  char* text = nullptr;
  // Base64Encode allocates the text and the caller releases it with std::free, so it is copied by
  // its length first.
  int length = Base64Encode(kChallenge, sizeof kChallenge, &text, false, 0, nullptr);
  std::string out(text, size_t(length));
  std::free(text);
  return out;
}

// The exchange takes three requests: the first is answered with the offer, the second carries the
// negotiate token and gets the challenge, the third carries the answer and is granted. The first
// reply lists Basic before NTLM, and the client must still pick NTLM.
TEST(ProxyHttp, NtlmRoundsOnTheSameOrANewConnection) {
  // The negotiate token is fixed, so the second request is known exactly.
  NtlmExchange probe("d\\u", "p");
  std::string negotiate;
  ASSERT_TRUE(probe.Negotiate(&negotiate));
  std::string second = std::string(kConnectHead) + "Proxy-Authorization: NTLM " + negotiate + "\r\n\r\n";
  // The challenge reply has a body of two bytes. They must be read off before the third request,
  // or the next status line would appear to begin with "xx".
  std::string challenge = "HTTP/1.1 407 Again\r\nProxy-Authenticate: NTLM " + ExampleChallengeBase64() +
                          "\r\nContent-Length: 2\r\n\r\nxx";
  // Without the close header all three requests share one connection. With it the client has to
  // connect again before the second request, and from there on stays on that connection.
  for (bool close : {false, true}) {
    std::string first = std::string("HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\n") +
                        "Proxy-Authenticate: NTLM\r\n" + (close ? "Proxy-Connection: close\r\n" : "") + "\r\n";
    std::vector<ScriptedProxy::Step> script = {ScriptedProxy::ExpectHead(), ScriptedProxy::Send(first)};
    // The script waits for the new connection exactly where the client must open it. If the client
    // kept using the old one, the script would not be fulfilled.
    if (close) script.push_back(ScriptedProxy::Accept());
    script.insert(script.end(), {ScriptedProxy::Expect(second), ScriptedProxy::Send(challenge),
                                 ScriptedProxy::ExpectHead(), ScriptedProxy::Send("HTTP/1.1 200 OK\r\n\r\n")});
    ProxyRun run;
    Handshake(&run, script, Socks(kProxyHttp, "DOM\\user", "secret"), "mail.example", 110);
    EXPECT_TRUE(run.ok) << close << run.report.description;
    EXPECT_EQ(run.problems, "") << close;
    // The third request carries the authenticate message (type 3).
    size_t at = run.received.rfind("Proxy-Authorization: NTLM ");
    ASSERT_NE(at, std::string::npos);
    // The searched header text is 26 characters long, so the comparison begins at the token. Only
    // its start is compared, as the rest varies with each run.
    EXPECT_EQ(run.received.compare(at + 26, 6, "TlRMTV"), 0);
    // The password must not appear in clear in any of the requests.
    EXPECT_EQ(run.received.find("secret"), std::string::npos);
  }
}

// The second reply brings a challenge that cannot be parsed. The client must give up there: the
// failure is its own and not the proxy's, so it is reported as a native code with the label NTLM
// and no third request follows.
TEST(ProxyHttp, HostileNtlmChallengeFailsWithThePackageStatus) {
  NtlmExchange probe("u", "p");
  std::string negotiate;
  ASSERT_TRUE(probe.Negotiate(&negotiate));
  ProxyRun run;
  Handshake(&run,
            {ScriptedProxy::ExpectHead(),
             ScriptedProxy::Send("HTTP/1.1 407 A\r\nProxy-Authenticate: NTLM\r\n\r\n"), ScriptedProxy::ExpectHead(),
             ScriptedProxy::Send("HTTP/1.1 407 A\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA/////w==\r\n\r\n"),
             ScriptedProxy::Silence()},
            Socks(kProxyHttp, "u", "p"), "mail.example", 110);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.report.native, DWORD(ntlm::SEC_E_INVALID_TOKEN));
  EXPECT_EQ(run.report.nativeLabel, "NTLM");
}

}  // namespace
}  // namespace qp::client
