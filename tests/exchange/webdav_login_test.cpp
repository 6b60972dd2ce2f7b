// The Exchange forms login behind Connect: a first listing refused with 440
// leads to the login form, whose cookies then ride on every request; the
// status of the login answer plays no part, its cookies decide.
#include <gtest/gtest.h>

#include "tests/exchange/support/webdav_client_fixture.h"

namespace qp::test {
namespace {

using WebDavLogin = WebDavClientTest;

constexpr char kLoginPath[] = "/exchweb/bin/auth/owaauth.dll";

HttpExchange Refused440() { return Exchange("SEARCH", kMailbox, Answer(440, "Login Timeout")); }

TEST_F(WebDavLogin, A440LeadsToTheLoginAndTheCookiesRideOnTheSecondListing) {
  // The form answers with a redirect that hands out the cookies.
  HttpExchange login = Exchange("POST", kLoginPath,
                                Answer(302, "Moved", "", {{"Location", "/exchange/"},
                                                           {"Set-Cookie", "sessionid=abc; path=/"},
                                                           {"SET-COOKIE", "cadata=\"x=1\"; HttpOnly; secure"}}));
  login.expect.headers = {{"Content-type", "application/x-www-form-urlencoded"}};
  Serve({Refused440(), login, Exchange("GET", "/exchange/", Answer(200, "OK", "<html>owa</html>")),
         Search(FolderAnswer({{"Inbox", "/exchange/alice/Inbox/", "0", ""}})),
         Exchange("DELETE", "/exchange/alice/Inbox/Old/", Answer(204, "No Content"))});
  ASSERT_EQ(Connect("p&w=x \xC3\xA9"), S_OK) << Description();
  std::vector<RecordedRequest> r = Requests();
  ASSERT_EQ(r.size(), 4u);
  std::string mailbox = Url(kMailbox);
  EXPECT_EQ(r[1].body, "destination=" + exchange::PercentEncode(mailbox) +
                           "&username=alice&password=p%26w%3Dx%20%C3%A9");
  EXPECT_TRUE(FieldValues(r[1], "Cookie").empty());
  EXPECT_EQ(FieldValues(r[3], "Cookie"),
            (std::vector<std::string>{"sessionid=abc; path=/", "cadata=\"x=1\"; HttpOnly; secure"}));
  EXPECT_EQ(session_.impl->State().folderList.size(), 1u);

  // Every later request carries them too.
  frame::ComPtr<IImap4Folder> old;
  ASSERT_EQ(CoCreateInstance(CLSID_Imap4Folder, nullptr, CLSCTX_ALL, IID_IImap4Folder, old.put_void()), S_OK);
  ScriptHost(old.get()).Put("UID", Text(Url("/exchange/alice/Inbox/Old/").c_str()));
  ASSERT_EQ(session_.host->Call("DeleteFolder", {Object(old.get())}), S_OK) << Description();
  EXPECT_EQ(FieldValues(Requests().back(), "Cookie").size(), 2u);

  // Neither the password nor the login's answer reaches the transcript.
  std::string conversation = session_.host->Get("Conversation");
  EXPECT_EQ(conversation.find("password"), std::string::npos);
  EXPECT_EQ(conversation.find("owaauth"), std::string::npos);
  EXPECT_EQ(conversation.find("sessionid"), std::string::npos);
}

TEST_F(WebDavLogin, FewerThanTwoCookiesFailWith401WhateverTheStatus) {
  struct Case {
    HttpReply reply;
  } cases[] = {
      {Answer(200, "OK", "<html/>", {{"Set-Cookie", "only=1"}})},
      {Answer(302, "Found", "", {{"Location", "/exchange/"}})},
  };
  for (const Case& c : cases) {
    session_.NewClient();
    std::vector<HttpExchange> script = {Refused440(), Exchange("POST", kLoginPath, c.reply)};
    if (c.reply.status == 302) script.push_back(Exchange("GET", "/exchange/", Answer(200, "OK")));
    Serve(script);
    // A server's refusal: its code was recorded, and the host sees the exception status.
    EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), "401 Failed to login Exchange Form-Based Authentication.");
    EXPECT_EQ(session_.host->Get("Connected"), "FALSE");
    EXPECT_EQ(server_->Finish(), "");
  }
}

TEST_F(WebDavLogin, AnotherRefusalOfTheFirstListingIsConnectsOwnFailure) {
  Serve({Exchange("SEARCH", kMailbox, Answer(401, "Unauthorized"))});
  EXPECT_EQ(Connect(), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "401 Unauthorized\r\n");
  EXPECT_EQ(Requests().size(), 1u) << "no login without a 440";
}

TEST_F(WebDavLogin, AMailboxUrlWithoutAPathIsAnInvalidAddress) {
  // "https://host" with no "/" behind the host: the login has no host part.
  frame::ComPtr<IMailServer> settings = ClientSession::Settings("https://", 0, 3);
  ScriptHost(settings.get()).Put("User", Text("x"));
  client::HttpSession& s = *session_.impl;
  session_.Connect(settings.get());
  s.SetError("", 0, "", false);
  exchange::WebDavContext dav{s, {"stale"}, false};
  EXPECT_FALSE(exchange::ExchangeFormLogin(dav, settings.get()));
  EXPECT_EQ(Code(), "500");
  EXPECT_EQ(Description(), "Invalid Server Address!\r\n");
  EXPECT_TRUE(dav.cookies.empty());
}

}  // namespace
}  // namespace qp::test
