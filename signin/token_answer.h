// A token endpoint's JSON answer and the user named in its tokens' claims,
// read by the scanner's rules: first match, keys without regard to case,
// raw values with their quotes and surrounding white space trimmed (escapes
// stay as written). Nothing here fails: what is missing is empty.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qp::signin {

struct TokenAnswer {
  std::string accessToken;
  std::string refreshToken;
  std::string idToken;
  std::string scope;
  LONG expiresInSeconds = 600;  // 600 when the answer gives less than 1
};

TokenAnswer ParseTokenAnswer(const std::string& json);
// The id token's "email" claim.
std::string EmailClaim(const std::string& idToken);
// The access token's "unique_name" claim, or its "upn" when that is empty.
std::string UserNameClaim(const std::string& accessToken);

}  // namespace qp::signin
