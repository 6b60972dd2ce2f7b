// The proxy handshakes through real proxies (dante, tinyproxy, squid) to a
// real Dovecot: after the handshake the POP3 greeting must come through the
// tunnel; bad proxy credentials give the proxy's own refusal.
#include <gtest/gtest.h>

#include <string>

#include "client/proxy_handshake.h"
#include "tests/client/support/recording_transport_host.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/peers_proxies.h"

namespace qp::client {
namespace {

using test::ProxyPeer;

class TestHost final : public test::RecordingTransportHost {
 public:
  TestHost() : RecordingTransportHost(20) {}
};

// Keeps the last values reported. Both kinds of failure write their words to text, but only
// SetNativeError sets native and only SetProxyRefusal sets serverCode, so the two can still be
// told apart.
class TestReport final : public ProxyReport {
 public:
  void SetNativeError(DWORD code, const char* label) override {
    native = code;
    // A std::string must not be built from a null pointer, so a missing label becomes an empty
    // text.
    text = label ? label : "";
  }
  void SetProxyRefusal(const std::string& code, DWORD, const std::string& description) override {
    serverCode = code;
    text = description;
  }
  void Record(const std::string&) override {}
  DWORD native = 0;
  std::string serverCode, text;
};

struct Case {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits
  // without blanks.
  const char* what;
  ProxyPeer::Kind kind;
  LONG protocol;
  const char* user;
  const char* password;
  const char* target;
  const char* refusal;  // the proxy's code, or null for a tunnel
};

class ProxyPeerTest : public ::testing::TestWithParam<Case> {};

// Each parameter row runs this once with its own Dovecot and proxy. A row ends either at the
// proxy's refusal code or at the mail server's greeting.
TEST_P(ProxyPeerTest, GreetingThroughTheProxyOrItsRefusal) {
  const Case& c = GetParam();
  test::DovecotPeer dovecot;
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  ProxyPeer proxy(c.kind);
  ASSERT_TRUE(proxy.Start(&error)) << error;

  TestHost host;
  Transport transport(host);
  ReplyReader reader(transport);
  // The reader is built on the transport and then registered with it before the connection is
  // made, so the handshake and the later greeting share one reader.
  transport.SetReader(&reader);
  TestReport report;
  ProxySettings settings;
  settings.protocol = c.protocol;
  settings.host = "127.0.0.1";
  settings.port = proxy.Port();
  settings.user = c.user;
  settings.password = c.password;
  // The socket goes to the proxy. The mail server's address is given only to ProxyHandshake, which
  // asks the proxy to connect there.
  ASSERT_TRUE(transport.SocketConnect("127.0.0.1", proxy.Port()));
  bool ok = ProxyHandshake(transport, report, settings, c.target, dovecot.Pop3Port());
  if (c.refusal) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(report.serverCode, c.refusal) << report.text;
    // No tunnel exists after a refusal, so there is no greeting to wait for.
    return;
  }
  ASSERT_TRUE(ok) << report.native << " " << report.text << "\n" << proxy.Log();
  Reply greeting;
  // Dovecot speaks first, so its greeting may follow right behind the proxy's answer. It must
  // arrive complete, which fails if the handshake reads past its own reply and drops the rest.
  ASSERT_TRUE(reader.ReadReply(true, nullptr, &greeting));
  EXPECT_EQ(greeting.text.compare(0, 4, "+OK "), 0) << greeting.text;
  // Proxy passwords never reach the record.
  EXPECT_EQ(host.transcript.find(ProxyPeer::kPassword), std::string::npos);
}

const char* const kUser = ProxyPeer::kUser;
const char* const kPass = ProxyPeer::kPassword;

// The same mistake gives different codes with different proxies. A missing login at dante is 255,
// as no offered method is accepted, while a wrong password is 1 from the login step. Tinyproxy
// answers 407 to a missing login and 401 to a wrong one; squid answers 407 to both. The host name
// row makes SOCKS5 carry a name instead of an address.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyPeerTest,
    ::testing::Values(
        Case{"DanteSocks4", ProxyPeer::kDante, kProxySocks4, "anyone", "", "127.0.0.1", nullptr},
        Case{"DanteSocks5", ProxyPeer::kDante, kProxySocks5, "", "", "127.0.0.1", nullptr},
        Case{"DanteSocks5HostName", ProxyPeer::kDante, kProxySocks5, "", "", "localhost", nullptr},
        Case{"DanteSocks5Login", ProxyPeer::kDanteLogin, kProxySocks5, kUser, kPass, "127.0.0.1", nullptr},
        Case{"DanteSocks5BadPassword", ProxyPeer::kDanteLogin, kProxySocks5, kUser, "wrong", "127.0.0.1", "1"},
        Case{"DanteSocks5LoginMissing", ProxyPeer::kDanteLogin, kProxySocks5, "", "", "127.0.0.1", "255"},
        Case{"TinyproxyBasic", ProxyPeer::kTinyproxyBasic, kProxyHttp, kUser, kPass, "127.0.0.1", nullptr},
        Case{"TinyproxyNoLogin", ProxyPeer::kTinyproxyBasic, kProxyHttp, "", "", "127.0.0.1", "407"},
        Case{"TinyproxyBadPassword", ProxyPeer::kTinyproxyBasic, kProxyHttp, kUser, "wrong", "127.0.0.1", "401"},
        Case{"SquidNtlm", ProxyPeer::kSquidNtlm, kProxyHttp, "QP\\someone", "any", "127.0.0.1", nullptr},
        Case{"SquidNtlmNoLogin", ProxyPeer::kSquidNtlm, kProxyHttp, "", "", "127.0.0.1", "407"},
        Case{"SquidBasic", ProxyPeer::kSquidBasic, kProxyHttp, kUser, kPass, "127.0.0.1", nullptr},
        Case{"SquidBasicBadPassword", ProxyPeer::kSquidBasic, kProxyHttp, kUser, "wrong", "127.0.0.1", "407"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qp::client
