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

void DropIdentity(HttpRequestPlan* plan) {
  plan->hasCredentials = false;
  plan->user.clear();
  plan->password.clear();
  std::erase_if(plan->headers, [](const HttpHeader& h) {
    return SameHeaderName(h.name, "Authorization") || SameHeaderName(h.name, "Cookie");
  });
}

// 303 turns any request into a GET; 301 and 302 turn a POST into one.
void ApplyMethodChange(long status, HttpRequestPlan* plan) {
  bool toGet = (status == 303 && plan->verb != "HEAD") || ((status == 301 || status == 302) && plan->verb == "POST");
  if (!toGet) return;
  plan->verb = "GET";
  plan->hasBody = false;
  plan->body.clear();
  std::erase_if(plan->headers, [](const HttpHeader& h) { return SameHeaderName(h.name, "Content-Type"); });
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
  Origin from = OriginOf(plan_.url);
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
  if (!SameOrigin(from, to)) DropIdentity(&plan_);
  ApplyMethodChange(status, &plan_);
  response_.KeepRedirectCookies();
  plan_.url = location;
  return Configure(failure);
}

}  // namespace qp::http
