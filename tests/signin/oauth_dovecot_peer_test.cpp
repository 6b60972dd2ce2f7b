// The end of the sign-in road: the access token that headless chromium's
// sign-in brought back logs the client in to Dovecot with XOAUTH2, where
// Dovecot's oauth2 password database checks the token itself (signature
// with the issuer's published key, issuer, lifetime and the user it names).
#include <gtest/gtest.h>

#include <string>

#include "QuillpostObj.h"
#include "tests/client/support/script_host.h"
#include "tests/signin/oauth_browser_road.h"
#include "tests/support/peers_dovecot.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::Object;
using qp::test::ScriptHost;
using qp::test::Text;

constexpr char kUser[] = "alice@example.test";
constexpr char kPassword[] = "not-the-token";
constexpr LONG kAuthXOAuth2 = 3;
constexpr LONG kPop3 = 0;
constexpr LONG kImap4 = 1;

class OAuthDovecotPeerTest : public qp::test::OAuthBrowserRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OAuthBrowserRoad::SetUp());
    qp::test::DovecotPeer::Options options;
    options.accounts = {{kUser, kPassword, ""}};
    options.oauth2.url = issuer_->url();
    ASSERT_TRUE(issuer_->PublicKey(&options.oauth2.keyId, &options.oauth2.publicKeyPem));
    dovecot_ = std::make_unique<qp::test::DovecotPeer>(options);
    std::string error;
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
    ASSERT_TRUE(dovecot_->SaveMessage(kUser, "From: ann@example.test\r\nSubject: hi\r\n\r\nbody\r\n"));
  }
  void TearDown() override {
    host_.reset();
    client_.Reset();
    dovecot_.reset();
    OAuthBrowserRoad::TearDown();
  }

  // Connect on a new client with the token as XOAUTH2 password; the raised
  // status when it fails.
  HRESULT Connect(LONG protocol, const std::string& token) {
    host_.reset();
    client_ = Make<IMailClient>(CLSID_MailClient, IID_IMailClient);
    host_ = std::make_unique<ScriptHost>(client_.get());
    auto server = Make<IMailServer>(CLSID_MailServer, IID_IMailServer);
    ScriptHost settings(server.get());
    settings.Put("Server", Text("127.0.0.1"));
    settings.Put("Port", Long(protocol == kPop3 ? dovecot_->Pop3Port() : dovecot_->ImapPort()));
    settings.Put("Protocol", Long(protocol));
    settings.Put("AuthType", Long(kAuthXOAuth2));
    settings.Put("User", Text(kUser));
    settings.Put("Password", Text(token.c_str()));
    const HRESULT hr = host_->Call("Connect", {Object(server.get())});
    return hr == DISP_E_EXCEPTION ? host_->scode : hr;
  }
  // A fresh access token straight from the token endpoint, signed with the
  // claims written just before.
  std::string RefreshedToken() {
    const std::string json = qp::test::Python(
        "import sys,urllib.parse,urllib.request\n"
        "form=urllib.parse.urlencode({'grant_type':'refresh_token','refresh_token':'r','client_id':'qp-client'})\n"
        "print(urllib.request.urlopen(sys.argv[1]+'/token',data=form.encode(),timeout=60).read().decode())",
        {issuer_->url()});
    return AccessToken(Parsed(json).get());
  }

  std::unique_ptr<qp::test::DovecotPeer> dovecot_;
  ComPtr<IMailClient> client_;
  std::unique_ptr<ScriptHost> host_;
};

TEST_F(OAuthDovecotPeerTest, BrowserSignInTokenLogsInOverPop3AndImap4) {
  const std::string answer = SignIn();
  ASSERT_FALSE(answer.empty());
  const std::string token = AccessToken(Parsed(answer).get());
  for (LONG protocol : {kPop3, kImap4}) {
    SCOPED_TRACE(protocol);
    ASSERT_EQ(Connect(protocol, token), S_OK) << host_->description << dovecot_->Log();
    EXPECT_EQ(host_->Get("Connected"), "TRUE");
    EXPECT_EQ(host_->Get("Conversation").find(token), std::string::npos);
    EXPECT_EQ(host_->Call("GetMailInfos"), S_OK) << host_->description;
    EXPECT_EQ(host_->Call("Quit"), S_OK) << host_->description;
  }
  EXPECT_NE(dovecot_->Log().find(std::string("Login: user=<") + kUser + ">, method=XOAUTH2"), std::string::npos);
}

TEST_F(OAuthDovecotPeerTest, DovecotRefusesTokensItCannotTrust) {
  struct Case {
    const char* name;
    const char* claims;
    bool tamper;           // one character of the signature changed
    const char* password;  // sent in place of the token, when set
    const char* reason;    // Dovecot's, for a refusal
  };
  const Case cases[] = {
      {"issued for the user", R"({"sub":"alice@example.test"})", false, nullptr, nullptr},
      {"signature changed", R"({"sub":"alice@example.test"})", true, nullptr, "Bad signature"},
      {"names another user", R"({"sub":"bob@example.test"})", false, nullptr,
       "Username 'alice@example.test' did not match 'bob@example.test'"},
      {"expired", R"({"sub":"alice@example.test","exp":1})", false, nullptr, "Token has expired"},
      {"from another issuer", R"({"sub":"alice@example.test","iss":"http://127.0.0.1:1"})", false, nullptr,
       "Issuer 'http://127.0.0.1:1' is not allowed"},
      {"the account's password", R"({"sub":"alice@example.test"})", false, kPassword, "Not a JWT token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteClaims(c.claims);
    std::string token = c.password ? c.password : RefreshedToken();
    ASSERT_GT(token.size(), 10u);
    if (c.tamper) token[token.size() - 5] = token[token.size() - 5] == 'A' ? 'B' : 'A';
    // A fresh server for each: Dovecot delays every refusal from an address
    // longer than the one before.
    dovecot_->Stop();
    std::string error;
    ASSERT_TRUE(dovecot_->Start(&error)) << error;
    EXPECT_EQ(Connect(kImap4, token), c.reason ? DISP_E_EXCEPTION : S_OK) << host_->description;
    EXPECT_EQ(host_->Get("Connected"), c.reason ? "FALSE" : "TRUE");
    if (c.reason) {
      EXPECT_NE(dovecot_->Log().find(std::string("Local validation failed: ") + c.reason), std::string::npos);
    }
  }
}

}  // namespace
