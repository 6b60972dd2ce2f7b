/*
 * Cuts the middle segment out of a dot-separated token and base64url-decodes it; dots after the
 * second are not looked for, so "a.b.c.d" also yields the decoding of "b".
 */
#include "base/jwt_payload.h"

#include <string_view>

#include "base/base64.h"

std::string JwtGetPayload(const char* token) {
  if (!token) return {};
  const std::string_view text(token);
  const size_t first = text.find('.');
  if (first == std::string_view::npos) return {};
  const size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) return {};
  const std::string part(text.substr(first + 1, second - first - 1));
  return Base64UrlDecode(part.c_str());
}

std::string Int64ToString(int64_t value) {
  return std::to_string(value);
}
