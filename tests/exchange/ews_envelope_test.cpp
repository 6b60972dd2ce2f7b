// The service URL, the SOAP header's impersonation and the X-AnchorMailbox
// header, as the requests of Connect carry them.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "exchange/ews_envelope.h"
#include "tests/exchange/support/ews_client_fixture.h"

namespace qp::test {
namespace {

using EwsEnvelope = EwsClientTest;

// Builds a token of three dot-separated parts whose middle part is the given payload in base64url.
// The tests below pass such tokens as the password, connect to the scripted server, and check how
// the settings and the token together decide the impersonated user in the SOAP header and the
// X-AnchorMailbox header. The service URL is tested without connecting, straight from a settings
// object.
std::string Token(const std::string& payload) {
  return "eyJhbGciOiJSUzI1NiJ9." + Base64UrlEncodeText(payload.c_str()) + ".c2lnbmF0dXJl";
}

TEST_F(EwsEnvelope, ServiceUrlFromServerAndTls) {
  struct {
    const char* server;
    bool tls;
    const char* url;
  } cases[] = {
      {"mail.example.com", true, "https://mail.example.com/ews/exchange.asmx"},
      {"mail.example.com", false, "http://mail.example.com/ews/exchange.asmx"},
      {"https://mail.example.com", false, "https://mail.example.com"},
      {"mail.example.com/EWS/Exchange.asmx", false, "http://mail.example.com/EWS/Exchange.asmx"},
      {"HTTPmail.example.com", true, "HTTPmail.example.com/ews/exchange.asmx"},
      {"", false, "http:///ews/exchange.asmx"},
  };
  for (const auto& c : cases) {
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(c.server, 0, kProtocolEws, c.tls);
    EXPECT_EQ(qp::exchange::EwsServiceUrl(settings.get()), c.url) << c.server;
  }
}

TEST_F(EwsEnvelope, ImpersonationAndAnchorFollowTheSettingsAndTheToken) {
  // The two expected names are kept apart because the body is XML and the header is not: r&d is
  // written r&amp;d in one and r&d in the other. A user that is set but blank turns impersonation
  // off, even with a token that would otherwise bring in the login name. An unset user falls back
  // to the login name only for AuthType 3 with a token that names no user.
  struct Case {
    const char* name;
    const char* impersonated;  // null: not set
    LONG authType;
    std::string password;
    const char* principal;  // as written in the request ("" none)
    const char* anchor;     // X-AnchorMailbox ("" none)
  } cases[] = {
      {"quoted with blanks", "  \"bob@example.com\" ", 0, "secret", "bob@example.com", "bob@example.com"},
      {"angle brackets", "<bob@example.com>", 3, Token("{\"upn\":\"x\"}"), "bob@example.com", "bob@example.com"},
      {"null in any case", " NuLL ", 0, "secret", "", ""},
      {"blanks only", "   ", 3, "not-a-jwt", "", ""},
      {"token with upn", nullptr, 3, Token("{\"aud\":\"x\",\"upn\":\"alice@example.com\"}"), "", ""},
      {"token with unique_name", nullptr, 3, Token("{\"unique_name\":\"alice@example.com\"}"), "", ""},
      {"application token", nullptr, 3, Token("{\"appid\":\"1234\",\"roles\":[\"full_access_as_app\"]}"), "alice",
       "alice"},
      {"token that is no JWT", nullptr, 3, "opaque-token", "alice", "alice"},
      {"not OAuth", nullptr, 1, "eyJ.not.looked-at", "", ""},
      {"ampersand", "r&d@example.com", 0, "secret", "r&amp;d@example.com", "r&d@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each row keeps the user set in one from carrying over to the next.
    session_.NewClient();
    Script().Reset();
    Answer(FindFolderAnswer({}));
    std::vector<std::pair<const char*, VARIANT>> puts = {{"AuthType", Long(c.authType)},
                                                         {"Password", Text(c.password.c_str())}};
    // The null rows leave the property untouched, which is a different case from setting it to
    // blanks.
    if (c.impersonated) puts.push_back({"EWSImpersonatedUser", Text(c.impersonated)});
    ASSERT_EQ(Connect(std::move(puts)), S_OK) << Description();
    const FakeRequest& r = Script().requests.at(0);
    EXPECT_EQ(r.body, FindFolderBody(RootSelector(), c.principal));
    EXPECT_EQ(WellFormed(r.body), "");
    // Where no anchor is expected the header has to be absent, not present and empty.
    EXPECT_EQ(r.HasHeader("X-AnchorMailbox"), *c.anchor != '\0');
    EXPECT_EQ(r.Header("X-AnchorMailbox"), c.anchor);
  }
}

TEST_F(EwsEnvelope, ImpersonationWithLineBreaksIsRefusedBeforeSending) {
  // A line break in a header value would start a new header, so the pair and each of its two
  // characters alone are refused.
  for (const char* user : {"bob@example.com\r\nX-Injected: 1", "bob\n@example.com", "bob\r@example.com"}) {
    session_.NewClient();
    Script().Reset();
    EXPECT_EQ(Connect({{"EWSImpersonatedUser", Text(user)}}), DISP_E_EXCEPTION);
    // E_INVALIDARG, raised before any request is made.
    EXPECT_EQ(session_.host->scode, static_cast<HRESULT>(0x80070057u));
    EXPECT_TRUE(Script().requests.empty());
    EXPECT_NE(Description().find("NativeErrorCode: 87 EWSImpersonatedUser"), std::string::npos) << Description();
  }
  // A login name with a line break cannot become the anchor either.
  session_.NewClient();
  Script().Reset();
  // No user is set and the token is unreadable, so the login name would be used; the check applies
  // to it as well.
  EXPECT_EQ(Connect({{"AuthType", Long(3)}, {"User", Text("alice\r\nX: y")}, {"Password", Text("opaque")}}),
            DISP_E_EXCEPTION);
  EXPECT_EQ(session_.host->scode, static_cast<HRESULT>(0x80070057u));
  EXPECT_TRUE(Script().requests.empty());
}

}  // namespace
}  // namespace qp::test
