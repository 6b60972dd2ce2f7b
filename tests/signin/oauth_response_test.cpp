// OAuthResponseParser: token answers, the user taken from the tokens'
// claims, and the token file (owner-only, replaced whole, read back).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/base64.h"
#include "platform/sys/time.h"
#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Bstr;
using qp::test::Taken;

// Feeds hand-written JSON answers and token files to an OAuthResponseParser made through COM, and
// compares what its getters return. SetUp gives each test a new parser, and Get, Lifetime, Save
// and LoadFile turn COM out-parameters into plain values. Jwt joins an encoded header, an encoded
// payload and a literal third part with dots, so a token's claims can be read although nothing is
// signed. COM must be running before the parser is made and until it is released, which sets the
// order in SetUp and TearDown.
std::string Jwt(const std::string& payload) {
  return Base64UrlEncodeText("{\"alg\":\"none\"}") + "." + Base64UrlEncodeText(payload.c_str()) + ".sig";
}

class OAuthResponseTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    parser_ = New();
    ASSERT_TRUE(parser_);
  }
  // Members are destroyed only after TearDown, when the base has already ended COM, so the parser
  // is released by hand first.
  void TearDown() override {
    parser_.Reset();
    UidlHost::TearDown();
  }
  static ComPtr<IOAuthResponseParser> New() {
    return Make<IOAuthResponseParser>(CLSID_OAuthResponseParser, IID_IOAuthResponseParser);
  }
  using Getter = HRESULT (STDMETHODCALLTYPE IOAuthResponseParser::*)(BSTR*);
  // The getter comes as a member pointer, so one helper checks the status and frees the text for
  // every string property. An untouched out gives "(null)", which no test mistakes for an empty
  // string.
  static std::string Get(IOAuthResponseParser* p, Getter get) {
    BSTR out = nullptr;
    EXPECT_EQ((p->*get)(&out), S_OK);
    return Taken(out);
  }
  // Starts at -1 so that a getter that writes nothing cannot pass for a real lifetime.
  static LONG Lifetime(IOAuthResponseParser* p) {
    LONG value = -1;
    p->get_TokenExpiresInSeconds(&value);
    return value;
  }
  static DATE Now() {
    SYSTEMTIME now = {};
    qp::sys::GetLocalTime(&now);
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return date;
  }
  // A failed save still returns S_OK; the outcome is in ok, 1 for saved and 0 for not.
  LONG Save(IOAuthResponseParser* p, const std::string& path) {
    LONG ok = -1;
    EXPECT_EQ(p->SaveToFile(Bstr(path), &ok), S_OK);
    return ok;
  }
  LONG LoadFile(IOAuthResponseParser* p, const std::string& path) {
    LONG ok = -1;
    EXPECT_EQ(p->LoadFromFile(Bstr(path), &ok), S_OK);
    return ok;
  }
  qp::test::TempDir dir_;
  ComPtr<IOAuthResponseParser> parser_;
};

TEST_F(OAuthResponseTest, TokenAnswerFillsEveryProperty) {
  const DATE before = Now();
  parser_->Load(Bstr(R"({"token_type":"Bearer","ACCESS_TOKEN":"at.x.y","expires_in":3599,)"
                     R"("scope":"openid mail","refresh_token":"r\/t","id_token":"id.1.2","ext":1})"));
  const DATE after = Now();
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_AccessToken), "at.x.y");
  // The JSON escape is expected back as it was written, backslash included.
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_RefreshToken), "r\\/t");
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_IdToken), "id.1.2");
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_Scope), "openid mail");
  EXPECT_EQ(Lifetime(parser_.get()), 3599);
  DATE stamp = 0;
  parser_->get_AccessTokenTimestamp(&stamp);
  // One second, 1/86400 of a day, is allowed on each side for rounding between clock time and
  // DATE.
  EXPECT_GE(stamp, before - 1.0 / 86400);
  EXPECT_LE(stamp, after + 1.0 / 86400);
  // A lifetime that is missing, zero or negative is replaced by 600 seconds.
  for (const char* answer : {R"({"access_token":"a"})", R"({"access_token":"a","expires_in":0})",
                             R"({"expires_in":"-5"})"}) {
    parser_->Load(Bstr(answer));
    EXPECT_EQ(Lifetime(parser_.get()), 600) << answer;
  }
  parser_->Load(nullptr);
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_AccessToken), "");
}

TEST_F(OAuthResponseTest, UserComesFromTheTokensClaims) {
  const std::string id = Jwt(R"({"email":"id@example.org"})");
  struct Case {
    std::string access;
    std::string idToken;
    const char* user;
  } cases[] = {
      {Jwt(R"({"unique_name":"un@example.org","upn":"upn@example.org"})"), id, "un@example.org"},
      {Jwt(R"({"upn":"upn@example.org"})"), id, "upn@example.org"},
      {Jwt(R"({"unique_name":"plain"})"), id, "id@example.org"},
      {Jwt(R"({"other":1})"), Jwt("{}"), ""},
      {"no-dots", "one.dot", ""},
  };
  for (const Case& c : cases) {
    parser_->Load(Bstr("{\"access_token\":\"" + c.access + "\",\"id_token\":\"" + c.idToken + "\"}"));
    EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_EmailInIdToken), c.user) << c.access;
  }
  // The last row's tokens are still loaded and give no user, so the text returned can only be the
  // one put here.
  parser_->put_EmailInIdToken(Bstr("set@example.org"));
  EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_EmailInIdToken), "set@example.org");
}

TEST_F(OAuthResponseTest, TokenFileRoundTripsOwnerOnly) {
  parser_->Load(Bstr("{\"access_token\":\"" + Jwt(R"({"upn":"me@example.org"})") +
                     R"(","refresh_token":"rt","expires_in":"1200","scope":"s1 s2","id_token":"i.d.t"})"));
  // Has to follow Load, which stamps the token with the current time.
  parser_->put_AccessTokenTimestamp(45000.5);  // 2023-03-15 12:00 local
  const std::string path = dir_.file("token.txt");
  // The file exists beforehand with wider rights, so the 0600 below cannot be inherited from it.
  qp::test::WriteFile(path, "old");
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(Save(parser_.get(), path), 1);
  struct stat info = {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string access = Get(parser_.get(), &IOAuthResponseParser::get_AccessToken);
  // The lines are user, refresh token, access token, lifetime and scope. The id token is not among
  // them, which is why it reads back empty below.
  EXPECT_EQ(qp::test::ReadFile(path), "me@example.org\r\nrt\r\n" + access + "\r\n1200\r\ns1 s2\r\n");

  ComPtr<IOAuthResponseParser> back = New();
  ASSERT_EQ(LoadFile(back.get(), path), 1);
  EXPECT_EQ(Get(back.get(), &IOAuthResponseParser::get_EmailInIdToken), "me@example.org");
  EXPECT_EQ(Get(back.get(), &IOAuthResponseParser::get_RefreshToken), "rt");
  EXPECT_EQ(Get(back.get(), &IOAuthResponseParser::get_AccessToken), access);
  EXPECT_EQ(Get(back.get(), &IOAuthResponseParser::get_Scope), "s1 s2");
  EXPECT_EQ(Get(back.get(), &IOAuthResponseParser::get_IdToken), "");
  EXPECT_EQ(Lifetime(back.get()), 1200);
  DATE stamp = 0;
  back->get_AccessTokenTimestamp(&stamp);
  // No line of the file holds the stamp, so it must travel with the file in some other way; one
  // millisecond of difference is allowed.
  EXPECT_NEAR(stamp, 45000.5, 1.0 / 86400 / 1000);
}

TEST_F(OAuthResponseTest, ShortOrMissingFilesChangeNothing) {
  parser_->put_Scope(Bstr("kept"));
  struct Case {
    const char* content;
    LONG ok;
    const char* scope;
  } cases[] = {
      {"u\r\nr\r\na\r\n600", 0, "kept"},        // the last line has no line end: three lines
      {"u\r\nr\r\na\r\n600\r\n", 1, "kept"},    // four lines keep the scope
      {"u\nr\na\n60x\nnew\n", 1, "new"},
  };
  // One parser takes all rows in turn, so "kept" also shows that the loads before the last left
  // the scope alone.
  for (const Case& c : cases) {
    qp::test::WriteFile(dir_.file("t"), c.content);
    EXPECT_EQ(LoadFile(parser_.get(), dir_.file("t")), c.ok) << c.content;
    EXPECT_EQ(Get(parser_.get(), &IOAuthResponseParser::get_Scope), c.scope) << c.content;
  }
  // From "60x" in the last row: the number ends at the first character that is not a digit. That
  // row also shows that a bare LF ends a line.
  EXPECT_EQ(Lifetime(parser_.get()), 60);
  EXPECT_EQ(LoadFile(parser_.get(), dir_.file("missing")), 0);
  EXPECT_EQ(Save(parser_.get(), dir_.file("no/such/folder")), 0);
}

}  // namespace
