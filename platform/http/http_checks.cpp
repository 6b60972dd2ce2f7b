/*
 * Stateless tests on request and redirect texts. OriginOf lets libcurl split a URL and returns
 * lower-cased parts, which SameOrigin and IsWebScheme compare exactly. A caller should check the
 * scheme before comparing origins, as two unreadable URLs both give an empty origin and compare
 * equal.
 */
#include "platform/http/http_checks.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qp::http {

namespace {

std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One part of a parsed URL; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return {};
  std::string out = Lower(value);
  curl_free(value);
  return out;
}

}  // namespace

bool IsToken(std::string_view text) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  // all_of is true for an empty range, so empty text is refused here.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
  });
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the literal would end there.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Origin OriginOf(const std::string& text) {
  Origin origin;
  CURLU* url = curl_url();
  if (!url) return origin;
  // The flag lets libcurl read schemes it does not support, so they reach IsWebScheme under their
  // own name.
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    origin.scheme = UrlPart(url, CURLUPART_SCHEME);
    origin.host = UrlPart(url, CURLUPART_HOST);
    // The default port is filled in, so an https URL without a port gets 443 and equals one that
    // spells it out. An unreadable port gives 0.
    origin.port = std::strtol(UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
  }
  curl_url_cleanup(url);
  return origin;
}

bool SameOrigin(const Origin& a, const Origin& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool SameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace qp::http
