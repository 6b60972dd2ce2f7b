// The final response of a transfer as it arrives: the status line of each
// response starts a new one, so interim (1xx), authentication (401 before the
// retry) and redirect answers leave nothing behind.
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
  void Clear() { *this = HttpResponse(); }

  bool HasHead() const { return hasHead_; }
  long status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::string& body() const { return body_; }
  // The header lines of the final response, each ended by CR LF.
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
  unsigned long long announced_ = 0;
  std::string body_;
};

}  // namespace qp::http
