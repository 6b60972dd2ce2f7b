// The token file that keeps a sign-in between runs of a host: five CRLF
// lines (user, refresh token, access token, lifetime, scope) in UTF-8,
// owner-only and replaced whole, with the file's times set to when the
// access token was obtained.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::signin {

struct TokenFileFields {
  std::string user;
  std::string refreshToken;
  std::string accessToken;
  LONG expiresInSeconds = 0;
  std::string scope;
  bool hasScope = false;  // a file of four lines names no scope
  DATE timestamp = 0;     // local time
};

// True when the whole text is in place (permissions 0600).
bool SaveTokenFile(const std::string& path, const TokenFileFields& fields);
// False, fields untouched, for a file that cannot be read or holds fewer
// than four lines; the timestamp comes from the file's last-write time.
bool LoadTokenFile(const std::string& path, TokenFileFields* fields);

}  // namespace qp::signin
