// Redirects as the request object follows them: only to http and https,
// never from https down to http, and nothing that proves who the caller is
// (credentials, Authorization, Cookie) goes to another origin.
#include <curl/curl.h>

#include <algorithm>

#include "platform/http/http_checks.h"
#include "platform/http/http_transfer.h"

namespace qp::http {

namespace {

constexpr int kMaxRedirects = 10;

void DropIdentity(HttpRequestSpec* spec) {
  spec->hasCredentials = false;
  spec->user.clear();
  spec->password.clear();
  std::erase_if(spec->headers, [](const HttpHeader& h) {
    return SameHeaderName(h.name, "Authorization") || SameHeaderName(h.name, "Cookie");
  });
}

// 303 turns any request into a GET; 301 and 302 turn a POST into one.
void ApplyMethodChange(long status, HttpRequestSpec* spec) {
  bool toGet = (status == 303 && spec->verb != "HEAD") || ((status == 301 || status == 302) && spec->verb == "POST");
  if (!toGet) return;
  spec->verb = "GET";
  spec->hasBody = false;
  spec->body.clear();
  std::erase_if(spec->headers, [](const HttpHeader& h) { return SameHeaderName(h.name, "Content-Type"); });
}

}  // namespace

bool HttpTransfer::FollowRedirect(HttpFailure* failure) {
  curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  long status = response_.status();
  char* location = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
  if (status < 300 || status > 399 || !location) return true;
  if (++redirects_ > kMaxRedirects) {
    *failure = DescribeFailure({CURLE_TOO_MANY_REDIRECTS});
    return false;
  }
  Origin from = OriginOf(spec_.url);
  Origin to = OriginOf(location);
  if (!IsWebScheme(to.scheme)) {
    *failure = RedirectRefused("The server redirected the request to a URL that is not http or https; "
                               "the redirect was not followed.");
    return false;
  }
  if (from.scheme == "https" && to.scheme == "http") {
    *failure = RedirectRefused("The server redirected the request from https to http; the redirect was not followed.");
    return false;
  }
  if (!SameOrigin(from, to)) DropIdentity(&spec_);
  ApplyMethodChange(status, &spec_);
  response_.KeepRedirectCookies();
  spec_.url = location;
  return Configure(failure);
}

}  // namespace qp::http
