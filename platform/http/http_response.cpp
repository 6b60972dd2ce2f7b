/*
 * Collects the status line, header lines and body of a transfer and answers questions about them.
 * AddHeaderLine drives it: a line that begins with "HTTP/" goes to StartResponse, which clears
 * what the previous response left. The lookups scan the stored lines anew at each call, while the
 * status and the announced length are parsed on arrival.
 */
#include "platform/http/http_response.h"

#include <cctype>
#include <cstdlib>

#include "platform/http/http_checks.h"

namespace qp::http {

namespace {

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void HttpResponse::StartResponse(std::string_view statusLine) {
  // statusLine points into the caller's buffer, not into this object, so it outlives the clearing.
  Clear();
  hasHead_ = true;
  // "HTTP/1.1 200 OK": the reason is everything after the code, maybe nothing.
  size_t code = statusLine.find(' ');
  // Without a space there is no code: the status stays 0 although HasHead() is already true.
  if (code == std::string_view::npos) return;
  std::string_view rest = statusLine.substr(code + 1);
  // Example: "404 Not Found" gives 404 and, from index 4, "Not Found"; a bare "404" gives an empty
  // reason.
  status_ = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
  reason_ = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
}

void HttpResponse::AddHeaderLine(std::string_view raw) {
  std::string_view line = TrimLineEnd(raw);
  if (line.substr(0, 5) == "HTTP/") return StartResponse(line);
  if (line.empty()) return;  // the end of a head
  lines_.emplace_back(line);
  size_t colon = line.find(':');
  // A later Content-Length replaces an earlier one. A number too large for the type becomes its
  // maximum, which is still above the body limit.
  if (colon != std::string_view::npos && SameHeaderName(Trim(line.substr(0, colon)), "Content-Length"))
    announced_ = std::strtoull(std::string(Trim(line.substr(colon + 1))).c_str(), nullptr, 10);
}

bool HttpResponse::AddBody(const char* data, size_t size, size_t limit) {
  // Subtracting from the limit avoids the overflow a sum could have; it needs the same limit on
  // each call, so that body_ is not already larger.
  if (size > limit - body_.size()) return false;
  body_.append(data, size);
  return true;
}

// Must run before the next Clear(), which drops lines_. Cookies of several redirects add up in the
// order followed.
void HttpResponse::KeepRedirectCookies() {
  for (std::string_view line : lines_) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameHeaderName(Trim(line.substr(0, colon)), "Set-Cookie"))
      redirectCookies_.emplace_back(line);
  }
}

std::string HttpResponse::HeaderBlock() const {
  std::string block;
  for (const std::string& line : redirectCookies_) block += line + "\r\n";
  for (const std::string& line : lines_) block += line + "\r\n";
  return block;
}

// Looks in lines_ alone, so cookies kept from redirects are not found here.
std::string HttpResponse::HeaderValue(std::string_view name) const {
  for (std::string_view line : lines_) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameHeaderName(Trim(line.substr(0, colon)), name))
      return std::string(Trim(line.substr(colon + 1)));
  }
  return {};
}

std::string HttpResponse::Charset() const {
  std::string type = HeaderValue("Content-Type");
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = type.find("charset=");
  if (at == std::string::npos) return {};
  // Example: text/html; Charset="UTF-8"; v=1 is cut to "utf-8" with its quotes, then to utf-8.
  // Without a semicolon the rest of the value is taken.
  std::string_view value = std::string_view(type).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace qp::http
