// The mailbox URL from the server settings, the URL form of folder names
// and the origin test of the WebDAV back end.
#include <gtest/gtest.h>

#include "exchange/webdav_url.h"
#include "tests/client/support/client_session.h"
#include "tests/frame/loaded_module.h"

namespace qp::test {
namespace {

// Checks how the mailbox URL is built from a settings object, how text is escaped for a URL and
// when a URL counts as being on the mailbox's own origin. The fixture opens a client session
// before each settings test; the text tests work on plain strings and need none. Tables of inputs
// drive the larger tests, and a failing row prints its input.
class WebDavUrl : public ::testing::Test {
 protected:
  void SetUp() override { session_.Open(); }
  ClientSession session_;
};

TEST_F(WebDavUrl, MailboxUrlFromTheServerSettings) {
  struct Case {
    const char* server;
    bool tls;
    const char* user;
    const char* alias;
    const char* url;
  } cases[] = {
      {"mail.example.com", true, "CORP\\jdoe", "", "https://mail.example.com/exchange/jdoe"},
      {"mail.example.com", false, "CORP\\jdoe", "", "http://mail.example.com/exchange/jdoe"},
      {"mail.example.com/exchange/", false, "jdoe", "", "http://mail.example.com/exchange/jdoe"},
      {"https://mail.example.com/exchange/", false, "jdoe", "", "https://mail.example.com/exchange/jdoe"},
      {"mail.example.com/mail", false, "jdoe", "", "http://mail.example.com/mailjdoe"},
      {"HTTP://mail.example.com/x/", true, "jdoe", "", "HTTP://mail.example.com/x/jdoe"},
      {"mail.example.com", false, "jdoe", "shared", "http://mail.example.com/exchange/shared"},
      {"mail.example.com", false, "jdoe", "D\\box", "http://mail.example.com/exchange/box"},
  };
  // A bare host gets /exchange/ added, while a server with its own path is joined as it stands, so
  // mail.example.com/mail and jdoe give /mailjdoe. A scheme in the server wins over tls. An alias
  // replaces the user, and both lose a leading domain: D\box gives box.
  for (const Case& c : cases) {
    frame::ComPtr<IMailServer> settings = ClientSession::Settings(c.server, 0, 3, c.tls);
    ScriptHost put(settings.get());
    put.Put("User", Text(c.user));
    put.Put("Alias", Text(c.alias));
    EXPECT_EQ(exchange::WebDavBaseUrl(settings.get()), c.url) << c.server;
  }
}

TEST(WebDavText, PercentEncodingKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(exchange::PercentEncode("New Name-1.x_~"), "New%20Name%2D1%2Ex%5F%7E");
  // The two UTF-8 bytes of the accented letter are escaped one by one, as %C3%A9.
  EXPECT_EQ(exchange::PercentEncode("caf\xC3\xA9#%"), "caf%C3%A9%23%25");
  EXPECT_EQ(exchange::PercentEncode(""), "");
}

TEST(WebDavText, OriginIsSchemeHostAndPort) {
  const std::string box = "https://Mail.Example.com/exchange/jdoe";
  struct Case {
    const char* url;
    bool same;
  } cases[] = {
      {"https://mail.example.com/exchange/jdoe/Inbox/", true},
      {"https://mail.example.com:443/x", true},
      {"http://mail.example.com/exchange/jdoe/", false},
      {"https://mail.example.com:8443/x", false},
      {"https://mail.example.com.evil/x", false},
      {"https://mail.example.com@evil/x", false},
      {"file:///etc/passwd", false},
      {"/exchange/jdoe/", false},
  };
  // Host case and the default port make no difference, so :443 matches under https, but another
  // scheme, port or longer host does not. In mail.example.com@evil the host is evil, since the
  // part before the @ is user info.
  for (const Case& c : cases) EXPECT_EQ(exchange::OnMailboxOrigin(c.url, box), c.same) << c.url;
  EXPECT_EQ(exchange::TrimSlashes("//a/b/"), "a/b");
  EXPECT_EQ(exchange::TrimRightChars("x\r\n\r\n", "\r\n"), "x");
}

}  // namespace
}  // namespace qp::test
