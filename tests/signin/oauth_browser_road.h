// The browser road of an OAuth 2.0 sign-in, as a host walks it: headless
// chromium opens the authorize URL of npm oauth2-mock-server (started on a
// free loopback port, stopped by its PID), the issuer redirects it to our
// HttpListener, the host answers the browser, and the code is exchanged
// with our PKCE verifier at the token endpoint (python3 urllib).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace qp::test {

// The issuer. CLAIMS_FILE (rewritable between requests) is merged into the
// payload of every token it signs.
class OAuthIssuer {
 public:
  explicit OAuthIssuer(const std::string& claimsFile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) _exit(127);
      ::dup2(out[1], 1);
      ::setenv("PORT", "0", 1);
      ::setenv("CLAIMS_FILE", claimsFile.c_str(), 1);
      if (::chdir(Support().c_str()) != 0) _exit(127);
      ::execl("/usr/bin/node", "node", "server.mjs", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    port_ = ReadPort(out[0]);
    ::close(out[0]);
  }
  ~OAuthIssuer() { StopChild(&pid_); }
  OAuthIssuer(const OAuthIssuer&) = delete;
  OAuthIssuer& operator=(const OAuthIssuer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  static std::string Support() { return std::string(QP_SOURCE_DIR) + "/tests/support/npm-oauth"; }

  // The signing key as the issuer publishes it (/jwks), turned into its key
  // id and a PEM public key by node's own crypto; false when that fails.
  bool PublicKey(std::string* kid, std::string* pem) const {
    std::string out;
    const int status = RunProgram(
        {"/usr/bin/node", "--input-type=module", "-e",
         "import { createPublicKey } from 'node:crypto';\n"
         "const [key] = (await (await fetch(process.argv[1] + '/jwks')).json()).keys;\n"
         "console.log(key.kid);\n"
         "process.stdout.write(createPublicKey({ key, format: 'jwk' }).export({ type: 'spki', format: 'pem' }));\n",
         url()},
        "", &out);
    const size_t lf = out.find('\n');
    if (status != 0 || lf == std::string::npos) return false;
    *kid = out.substr(0, lf);
    *pem = out.substr(lf + 1);
    return !kid->empty() && pem->rfind("-----BEGIN PUBLIC KEY-----", 0) == 0;
  }

 private:
  // Its first line, "PORT=<n>"; 0 when it ends or says nothing in time.
  static int ReadPort(int fd) {
    std::string line;
    char c = 0;
    struct pollfd p = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) == 1 && ::read(fd, &c, 1) == 1) line += c;
    return line.rfind("PORT=", 0) == 0 ? std::stoi(line.substr(5)) : 0;
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

// Headless chromium loads url with a profile of its own in profileDir and
// talks to loopback only; gives the page it ended on (--dump-dom), or empty
// when it failed. `timeout` ends a browser that hangs.
inline std::string HeadlessChromium(const std::string& profileDir, const std::string& url) {
  std::string dom;
  const int status = RunProgram(
      {"/usr/bin/timeout", "120", "/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
       "--user-data-dir=" + profileDir, "--no-first-run", "--no-default-browser-check",
       "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-default-apps",
       "--disable-extensions", "--log-level=3",
       "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1", "--dump-dom", url},
      "", &dom);
  return status == 0 ? dom : std::string();
}

// What python printed: the status line, then the body.
struct HttpAnswer {
  int status = 0;
  std::string body;
};

class OAuthBrowserRoad : public UidlHost {
 protected:
  static constexpr char kPage[] = "<html><head><title>signed in</title></head><body>qp-signed-in</body></html>";

  void SetUp() override {
    UidlHost::SetUp();
    ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup.sh";
    WriteClaims(R"({"sub":"alice@example.test","upn":"alice@example.test","unique_name":"alice@example.test",)"
                R"("email":"a@example.test"})");
    issuer_ = std::make_unique<OAuthIssuer>(dir_.file("claims.json"));
    ASSERT_GT(issuer_->port(), 0) << "the OAuth issuer did not start (scripts/setup.sh installs it)";
    listener_ = Make<IHttpListener>(CLSID_HttpListener, IID_IHttpListener);
    pkce_ = Make<IOAuthCodeChallenge>(CLSID_OAuthCodeChallenge, IID_IOAuthCodeChallenge);
    LONG ok = 0;
    ASSERT_EQ(listener_->Create(Bstr("127.0.0.1"), 0, &ok), S_OK);
    ASSERT_EQ(ok, 1);
    LONG port = 0;
    listener_->get_ListenPort(&port);
    redirect_ = "http://127.0.0.1:" + std::to_string(port) + "/cb";
  }
  void TearDown() override {
    listener_.Reset();
    pkce_.Reset();
    issuer_.reset();
    UidlHost::TearDown();
  }
  void WriteClaims(const std::string& json) { WriteFile(dir_.file("claims.json"), json); }

  std::string Pkce(HRESULT (STDMETHODCALLTYPE IOAuthCodeChallenge::*get)(BSTR*)) {
    BSTR text = nullptr;
    (pkce_.get()->*get)(&text);
    return Taken(text);
  }
  std::string AuthorizeUrl() {
    return issuer_->url() + "/authorize?response_type=code&client_id=qp-client&scope=openid&state=st-42" +
           "&redirect_uri=" + Escaped(redirect_) + "&code_challenge=" + Pkce(&IOAuthCodeChallenge::get_Challenge) +
           "&code_challenge_method=" + Pkce(&IOAuthCodeChallenge::get_ChallengeMethod);
  }
  static std::string Escaped(const std::string& text) {
    return Python("import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=''))", {text});
  }

  // The browser's visit, in a thread of its own: *dom gets its last page.
  std::thread Browse(std::string* dom) {
    const std::string profile = dir_.file("profile");
    const std::string url = AuthorizeUrl();
    return std::thread([dom, profile, url] { *dom = HeadlessChromium(profile, url); });
  }
  // Waits on the host's thread for the redirect; the captured URL.
  std::string Capture() {
    LONG ok = 0;
    std::string url;
    while (url.empty() && listener_->GetRequestUrl(60000, &ok) == S_OK && ok) {
      BSTR text = nullptr;
      listener_->get_RequestUrl(&text);
      url = Taken(text);
    }
    return url;
  }
  // Answers the browser with kPage; the code of the captured URL.
  std::string AnswerBrowser(const std::string& captured) {
    EXPECT_EQ(captured.rfind(redirect_ + "?code=", 0), 0u) << captured;
    EXPECT_NE(captured.find("&state=st-42"), std::string::npos) << captured;
    LONG ok = 0;
    listener_->SendResponse(Bstr("200"), Bstr("text/html"), Bstr(kPage), &ok);
    EXPECT_EQ(ok, 1);
    listener_->ClearUrl();
    const size_t start = captured.find("code=") + 5;
    return captured.substr(start, captured.find('&', start) - start);
  }
  HttpAnswer Exchange(const std::string& code, const std::string& verifier) {
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/signin/oauth_flow.py", "token",
                          std::to_string(issuer_->port()), code, verifier, redirect_},
                         "", &out),
              0)
        << out;
    HttpAnswer answer;
    const size_t lf = out.find('\n');
    if (lf == std::string::npos) return answer;
    answer.status = std::atoi(out.substr(0, lf).c_str());
    answer.body = out.substr(lf + 1);
    return answer;
  }
  // The whole road; the token endpoint's answer (empty after a failure).
  std::string SignIn() {
    std::string dom;
    std::thread visit = Browse(&dom);
    const std::string code = AnswerBrowser(Capture());
    visit.join();
    EXPECT_NE(dom.find("qp-signed-in"), std::string::npos) << dom;
    const HttpAnswer tokens = Exchange(code, Pkce(&IOAuthCodeChallenge::get_Verifier));
    EXPECT_EQ(tokens.status, 200) << tokens.body;
    return tokens.status == 200 ? tokens.body : std::string();
  }
  frame::ComPtr<IOAuthResponseParser> Parsed(const std::string& json) {
    auto parser = Make<IOAuthResponseParser>(CLSID_OAuthResponseParser, IID_IOAuthResponseParser);
    parser->Load(Bstr(json));
    return parser;
  }
  static std::string AccessToken(IOAuthResponseParser* parser) {
    BSTR text = nullptr;
    parser->get_AccessToken(&text);
    return Taken(text);
  }

  TempDir dir_;
  std::unique_ptr<OAuthIssuer> issuer_;
  frame::ComPtr<IHttpListener> listener_;
  frame::ComPtr<IOAuthCodeChallenge> pkce_;
  std::string redirect_;
};

}  // namespace qp::test
