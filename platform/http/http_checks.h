// What the request object refuses before anything is sent: verbs that are
// no HTTP token, CR, LF or NUL in a header or URL, and any scheme but http
// and https.
#pragma once

#include <string>
#include <string_view>

namespace qp::http {

// RFC 9110 token: the characters a method name may hold, at least one.
bool IsToken(std::string_view text);

// CR, LF or NUL anywhere in the text.
bool HasLineBreakOrNul(std::string_view text);

// The parts of an absolute URL that make its origin; empty scheme when the
// URL cannot be read.
struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  long port = 0;       // the scheme's default when the URL names none
};
Origin OriginOf(const std::string& url);

bool SameOrigin(const Origin& a, const Origin& b);

// http or https.
bool IsWebScheme(const std::string& scheme);

// Compares header names without regard to case.
bool SameHeaderName(std::string_view a, std::string_view b);

}  // namespace qp::http
