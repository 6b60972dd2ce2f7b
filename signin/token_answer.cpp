/*
 * Picks the tokens, scope and lifetime out of a JSON answer, and user claims out of the payload of
 * a JWT, all through one helper that looks up a key and trims the raw value.
 */
#include "signin/token_answer.h"

#include "base/json_scan.h"
#include "base/jwt_payload.h"
#include "base/string_helpers.h"
#include "signin/decimal_text.h"

namespace qp::signin {

namespace {

std::string Member(const std::string& json, const char* key) {
  std::string value = JsonGetValue(json.c_str(), key);
  return TrimChars(value, "\" \t\r\n");
}

}  // namespace

TokenAnswer ParseTokenAnswer(const std::string& json) {
  TokenAnswer answer;
  answer.accessToken = Member(json, "access_token");
  answer.refreshToken = Member(json, "refresh_token");
  answer.idToken = Member(json, "id_token");
  answer.scope = Member(json, "scope");
  // Trimming the quotes first lets 3599 and "3599" reach LeadingNumber as the same text.
  answer.expiresInSeconds = LeadingNumber(Member(json, "expires_in"));
  if (answer.expiresInSeconds < 1) answer.expiresInSeconds = 600;
  return answer;
}

std::string EmailClaim(const std::string& idToken) { return Member(JwtGetPayload(idToken.c_str()), "email"); }

std::string UserNameClaim(const std::string& accessToken) {
  // Decoded once, as both claims are looked up in it.
  const std::string payload = JwtGetPayload(accessToken.c_str());
  const std::string name = Member(payload, "unique_name");
  return name.empty() ? Member(payload, "upn") : name;
}

}  // namespace qp::signin
