// The sign-in with a real browser: headless chromium is sent by the issuer
// to our listener, which takes the redirect on the host's thread (waiting,
// or through events delivered there); the code is exchanged with our PKCE
// verifier and the issuer's real token answer is read.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/signin/oauth_browser_road.h"
#include "tests/signin/support/listener_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Bstr;
using qp::test::Python;
using qp::test::Taken;

// Takes the sign-in of the base fixture to its end and checks the tokens against python's json and
// jwt modules. The redirect reaches the host either by a blocking wait or as a connection point
// event; after that both ways answer the browser, join its thread and exchange the code. The last
// test swaps the verifier in between and expects the issuer to refuse.
class OAuthBrowserPeerTest : public qp::test::OAuthBrowserRoad {
 protected:
  void TearDown() override {
    // Runs calls still queued for this thread before the base class releases the listener.
    qp::com::RunQueuedCalls();
    OAuthBrowserRoad::TearDown();
  }
  static std::string Member(const std::string& json, const std::string& name) {
    return Python("import sys,json;print(json.loads(sys.argv[1])[sys.argv[2]])", {json, name});
  }
  // A claim of the token once python3's jwt has verified its signature
  // with the issuer's published key.
  std::string VerifiedClaim(const std::string& token, const std::string& name) {
    std::string kid, pem;
    EXPECT_TRUE(issuer_->PublicKey(&kid, &pem));
    // The audience check is off because no expected audience is passed, and jwt would refuse a
    // token that carries one; signature and expiry are still checked.
    return Python("import sys,jwt\n"
                  "claims=jwt.decode(sys.argv[1],sys.argv[2],algorithms=['RS256'],options={'verify_aud':False})\n"
                  "print(claims[sys.argv[3]])",
                  {token, pem, name});
  }
  void CheckTokens(const std::string& json) {
    // SignIn gives empty text after a failure. The assert leaves only this function, which is
    // enough because the tests call it last.
    ASSERT_FALSE(json.empty());
    ComPtr<IOAuthResponseParser> parser = Parsed(json);
    const std::string access = AccessToken(parser.get());
    EXPECT_EQ(access, Member(json, "access_token"));
    EXPECT_EQ(VerifiedClaim(access, "iss"), issuer_->url());
    EXPECT_EQ(VerifiedClaim(access, "unique_name"), "alice@example.test");
    BSTR text = nullptr;
    parser->get_RefreshToken(&text);
    EXPECT_EQ(Taken(text), Member(json, "refresh_token"));
    parser->get_IdToken(&text);
    EXPECT_EQ(Taken(text), Member(json, "id_token"));
    parser->get_EmailInIdToken(&text);
    EXPECT_EQ(Taken(text), "alice@example.test");
    LONG lifetime = 0;
    parser->get_TokenExpiresInSeconds(&lifetime);
    EXPECT_EQ(lifetime, 3600);
  }
};

TEST_F(OAuthBrowserPeerTest, ChromiumRedirectCapturedAndCodeExchanged) {
  CheckTokens(SignIn());
}

TEST_F(OAuthBrowserPeerTest, ChromiumRedirectReportedThroughEventsOnTheHostsThread) {
  qp::test::ListenerSink sink;
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(listener_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ILocalHttpListenerEvents, point.put()), S_OK);
  DWORD cookie = 0;
  // The sink is connected and the wait begun before the browser starts, so the redirect cannot
  // come too early to be reported.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  LONG ok = 0;
  ASSERT_EQ(listener_->BeginGetRequestUrl(&ok), S_OK);
  ASSERT_EQ(ok, 1);
  std::string dom;
  std::thread visit = Browse(&dom);
  ASSERT_TRUE(sink.Wait());
  EXPECT_EQ(sink.event, 1);
  EXPECT_EQ(sink.thread, std::this_thread::get_id());
  // The browser is still waiting for its page, so it must be answered before the join.
  const std::string code = AnswerBrowser(sink.text);
  visit.join();
  EXPECT_NE(dom.find("qp-signed-in"), std::string::npos) << dom;
  // The sink lives on this stack frame and must be disconnected before it goes.
  point->Unadvise(cookie);
  const qp::test::HttpAnswer tokens = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  CheckTokens(tokens.body);
}

TEST_F(OAuthBrowserPeerTest, CodeFromTheBrowserNeedsTheVerifierBehindOurChallenge) {
  std::string dom;
  std::thread visit = Browse(&dom);
  const std::string code = AnswerBrowser(Capture());
  visit.join();
  // Browse has already put the old challenge in the URL, so the verifier read next belongs to
  // another pair.
  pkce_->Reset();
  const qp::test::HttpAnswer refused = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("code_verifier provided does not match code_challenge"), std::string::npos)
      << refused.body;
}

}  // namespace
