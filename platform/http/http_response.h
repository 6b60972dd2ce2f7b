// The final response of a transfer as it arrives: the status line of each
// response starts a new one, so interim (1xx), authentication (401 before the
// retry) and redirect answers leave nothing behind, except the Set-Cookie
// lines of a followed redirect: a login answered with a redirect hands out
// its cookies there, and the caller must see them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qp::http {

class HttpResponse {
 public:
  // One header line as libcurl hands it over (line ending included).
  void AddHeaderLine(std::string_view line);
  // False once the body would pass the limit (the bytes are not kept).
  bool AddBody(const char* data, size_t size, size_t limit);
  // A new response of the same transfer (the redirect cookies stay).
  void Clear() {
    std::vector<std::string> cookies = std::move(redirectCookies_);
    *this = HttpResponse();
    redirectCookies_ = std::move(cookies);
  }
  // A new transfer: nothing stays.
  void Reset() { *this = HttpResponse(); }
  // The redirect in hand is followed: its Set-Cookie lines stay in the
  // header block of the responses that come after it.
  void KeepRedirectCookies();

  bool HasHead() const { return hasHead_; }
  long status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& body() const { return body_; }
  // The header lines of the final response, each ended by CR LF, after
  // the Set-Cookie lines of the redirects followed to it.
  std::string HeaderBlock() const;
  // The value of the first field of that name (empty when none).
  std::string HeaderValue(std::string_view name) const;
  // The Content-Length the response announces (0 when none).
  unsigned long long AnnouncedLength() const { return announced_; }
  // The charset parameter of Content-Type, lower case (empty when none).
  std::string Charset() const;

 private:
  void StartResponse(std::string_view statusLine);

  bool hasHead_ = false;
  long status_ = 0;
  std::string reason_;
  std::vector<std::string> lines_;
  std::vector<std::string> redirectCookies_;
  unsigned long long announced_ = 0;
  std::string body_;
};

}  // namespace qp::http
