// A whole OAuth 2.0 sign-in against npm oauth2-mock-server: the issuer's
// authorize endpoint redirects python3's urllib to our listener (captured
// on the host's thread, and through events on the host's thread), the code
// is exchanged with our PKCE verifier, and the real token answer is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/signin/oauth_browser_road.h"
#include "tests/signin/support/listener_host.h"
#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Bstr;
using qp::test::ListenerSink;
using qp::test::Taken;

// Walks the authorization code flow with a python script in place of the browser, so the listener
// and the PKCE object meet a real issuer without chromium. Flow runs the script, once as the
// visitor of the authorize endpoint and once as the client of the token endpoint. The visit runs
// on a second thread because it blocks until the host's thread has taken the redirect and answered
// it; only then can it be joined and the code exchanged.
const std::string kFlow = std::string(QP_SOURCE_DIR) + "/tests/signin/oauth_flow.py";

// What python printed: the status line, then the body.
struct Answer {
  // Stays 0 when the script printed no full line, so checks for 200 or 400 fail.
  int status = 0;
  std::string body;
};

Answer Flow(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", kFlow};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(qp::test::RunProgram(argv, "", &out), 0) << out;
  Answer answer;
  // Splits at the first line feed only: "200", a line feed and a page give status 200 and the page
  // as body, with its own line feeds kept.
  const size_t lf = out.find('\n');
  if (lf == std::string::npos) return answer;
  answer.status = std::atoi(out.substr(0, lf).c_str());
  answer.body = out.substr(lf + 1);
  return answer;
}

class OAuthMockPeerTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    // The claims must be on disk before a token is asked for, as the issuer merges this file into
    // the tokens it signs.
    qp::test::WriteFile(dir_.file("claims.json"),
                        R"({"upn":"alice@example.test","unique_name":"alice@example.test","email":"a@example.test"})");
    issuer_ = std::make_unique<qp::test::OAuthIssuer>(dir_.file("claims.json"));
    ASSERT_GT(issuer_->port(), 0) << "the OAuth issuer did not start (scripts/setup.sh installs it)";
    listener_ = Make<IHttpListener>(CLSID_HttpListener, IID_IHttpListener);
    pkce_ = Make<IOAuthCodeChallenge>(CLSID_OAuthCodeChallenge, IID_IOAuthCodeChallenge);
    LONG ok = 0;
    // Port 0 lets the system choose a free one, so the redirect address can be built only after
    // Create, from the port the listener reports.
    ASSERT_EQ(listener_->Create(Bstr("127.0.0.1"), 0, &ok), S_OK);
    ASSERT_EQ(ok, 1);
    listener_->get_ListenPort(&port_);
    redirect_ = "http://127.0.0.1:" + std::to_string(port_) + "/cb";
  }
  void TearDown() override {
    listener_.Reset();
    pkce_.Reset();
    // Calls still queued for this thread run here, after the listener is released, and do not
    // reach the next test.
    qp::com::RunQueuedCalls();
    issuer_.reset();
    UidlHost::TearDown();
  }
  std::string Pkce(HRESULT (STDMETHODCALLTYPE IOAuthCodeChallenge::*get)(BSTR*)) {
    BSTR text = nullptr;
    (pkce_.get()->*get)(&text);
    return Taken(text);
  }
  // The browser's visit to the authorize endpoint, in a thread of its own.
  std::thread Browse(Answer* answer) {
    // Built on the calling thread, so the new thread never touches the PKCE object. The challenge
    // is fixed at this point; a later Reset does not change what the issuer was told.
    const std::string url = "http://127.0.0.1:" + std::to_string(issuer_->port()) +
                            "/authorize?response_type=code&client_id=qp-client&scope=openid&state=st-42"
                            "&redirect_uri=" + Escaped(redirect_) + "&code_challenge=" +
                            Pkce(&IOAuthCodeChallenge::get_Challenge) + "&code_challenge_method=" +
                            Pkce(&IOAuthCodeChallenge::get_ChallengeMethod);
    // The thread owns a copy of the URL but writes through the caller's pointer: the answer must
    // outlive the thread and be read only after the join.
    return std::thread([answer, url] { *answer = Flow({"authorize", url}); });
  }
  static std::string Escaped(const std::string& text) {
    // With safe='' the slashes are escaped too, so "/cb" becomes "%2Fcb" and the address stays one
    // query value.
    return qp::test::Python("import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=''))", {text});
  }
  // Answers the browser, and gives the code of the captured URL.
  std::string AnswerBrowser() {
    // Needs a request already captured by the listener; its URL is copied out before ClearUrl
    // drops it.
    BSTR url = nullptr;
    listener_->get_RequestUrl(&url);
    const std::string captured = Taken(url);
    EXPECT_EQ(captured.rfind(redirect_ + "?code=", 0), 0u) << captured;
    EXPECT_NE(captured.find("&state=st-42"), std::string::npos) << captured;
    LONG ok = 0;
    listener_->SendResponse(Bstr("200"), Bstr("text/html"), Bstr("<html>signed in</html>"), &ok);
    EXPECT_EQ(ok, 1);
    listener_->ClearUrl();
    // Skips the five characters of "code=" and stops at the next '&': "?code=abc&state=st-42"
    // gives "abc".
    const size_t start = captured.find("code=") + 5;
    return captured.substr(start, captured.find('&', start) - start);
  }
  Answer Exchange(const std::string& code, const std::string& verifier) {
    // The token request repeats the redirect address of the authorize request, as OAuth 2.0 asks.
    return Flow({"token", std::to_string(issuer_->port()), code, verifier, redirect_});
  }
  void CheckTokens(const std::string& json) {
    auto parser = Make<IOAuthResponseParser>(CLSID_OAuthResponseParser, IID_IOAuthResponseParser);
    parser->Load(Bstr(json));
    BSTR text = nullptr;
    parser->get_AccessToken(&text);
    const std::string access = Taken(text);
    // Python reads the same answer, as a reference independent of our parser.
    EXPECT_EQ(access, qp::test::Python("import sys,json;print(json.loads(sys.argv[1])['access_token'])", {json}));
    parser->get_EmailInIdToken(&text);
    EXPECT_EQ(Taken(text), "alice@example.test");
    LONG lifetime = 0;
    parser->get_TokenExpiresInSeconds(&lifetime);
    EXPECT_EQ(lifetime, 3600);
    // The real answer survives the token file.
    LONG ok = 0;
    parser->SaveToFile(Bstr(dir_.file("tokens")), &ok);
    ASSERT_EQ(ok, 1);
    // A new object, so what it returns can only have come from the file.
    auto back = Make<IOAuthResponseParser>(CLSID_OAuthResponseParser, IID_IOAuthResponseParser);
    back->LoadFromFile(Bstr(dir_.file("tokens")), &ok);
    ASSERT_EQ(ok, 1);
    back->get_AccessToken(&text);
    EXPECT_EQ(Taken(text), access);
    back->get_RefreshToken(&text);
    EXPECT_EQ(Taken(text), qp::test::Python("import sys,json;print(json.loads(sys.argv[1])['refresh_token'])", {json}));
  }

  qp::test::TempDir dir_;
  std::unique_ptr<qp::test::OAuthIssuer> issuer_;
  ComPtr<IHttpListener> listener_;
  ComPtr<IOAuthCodeChallenge> pkce_;
  LONG port_ = 0;
  std::string redirect_;
};

TEST_F(OAuthMockPeerTest, RedirectCapturedOnTheHostsThreadAndCodeExchanged) {
  Answer browser;
  std::thread visit = Browse(&browser);
  LONG ok = 0;
  // A wait can succeed with no URL to show yet, so the loop goes on until there is text, or ends
  // when a wait fails or gives 0.
  while (listener_->GetRequestUrl(60000, &ok) == S_OK && ok) {
    BSTR url = nullptr;
    // Reading does not use the URL up: AnswerBrowser reads it again below.
    listener_->get_RequestUrl(&url);
    if (!Taken(url).empty()) break;
  }
  ASSERT_EQ(ok, 1);
  const std::string code = AnswerBrowser();
  visit.join();
  EXPECT_EQ(browser.status, 200);
  // The page was sent without a line feed; the one at the end is added when the script prints it.
  EXPECT_EQ(browser.body, "<html>signed in</html>\n");
  const Answer tokens = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  CheckTokens(tokens.body);
}

TEST_F(OAuthMockPeerTest, RedirectReportedThroughEventsOnTheHostsThread) {
  ListenerSink sink;
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(listener_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ILocalHttpListenerEvents, point.put()), S_OK);
  DWORD cookie = 0;
  // Connecting the sink and starting the wait come before the visit, so the event has a receiver
  // when the redirect arrives.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  LONG ok = 0;
  ASSERT_EQ(listener_->BeginGetRequestUrl(&ok), S_OK);
  ASSERT_EQ(ok, 1);
  Answer browser;
  std::thread visit = Browse(&browser);
  ASSERT_TRUE(sink.Wait());
  EXPECT_EQ(sink.event, 1);
  // The event must arrive on the thread that connected the sink, not on a worker of the listener.
  EXPECT_EQ(sink.thread, std::this_thread::get_id());
  EXPECT_EQ(sink.text.rfind(redirect_ + "?code=", 0), 0u) << sink.text;
  // The event leaves the request in the listener, so the URL can still be read there and the
  // visitor answered.
  const std::string code = AnswerBrowser();
  visit.join();
  EXPECT_EQ(browser.status, 200);
  // Ends the connection while the sink, a local object, still exists.
  point->Unadvise(cookie);
  const Answer tokens = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  CheckTokens(tokens.body);
}

TEST_F(OAuthMockPeerTest, IssuerChecksTheVerifierAgainstOurChallenge) {
  Answer browser;
  std::thread visit = Browse(&browser);
  LONG ok = 0;
  std::string url;
  // The URL is kept here only to end the loop; AnswerBrowser takes its own copy from the listener.
  while (url.empty() && listener_->GetRequestUrl(60000, &ok) == S_OK && ok) {
    BSTR text = nullptr;
    listener_->get_RequestUrl(&text);
    url = Taken(text);
  }
  const std::string code = AnswerBrowser();
  visit.join();
  pkce_->Reset();  // a verifier that is not the one behind the challenge
  const Answer refused = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
  EXPECT_EQ(refused.status, 400);
  // The issuer's own words tie the 400 to the verifier and not to a bad code or redirect address.
  EXPECT_NE(refused.body.find("code_verifier provided does not match code_challenge"), std::string::npos)
      << refused.body;
}

}  // namespace
