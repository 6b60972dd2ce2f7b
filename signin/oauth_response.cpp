#include "signin/oauth_response.h"

#include "base/json_scan.h"
#include "base/jwt_payload.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "platform/sys/time.h"
#include "signin/decimal_text.h"

namespace {

constexpr UINT kUtf8 = 65001;
constexpr const char* kValueTrim = "\" \t\r\n";

std::string Utf8(const OLECHAR* text) { return BstrToString(text, kUtf8); }

HRESULT GetText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = StringToBstr(text.c_str(), kUtf8);
  return S_OK;
}

HRESULT PutText(std::string& field, BSTR text) {
  field = Utf8(text);
  return S_OK;
}

template <class T>
HRESULT GetValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The raw value at the key, its quotes and surrounding white space removed.
std::string Member(const std::string& json, const char* key) {
  std::string value = JsonGetValue(json.c_str(), key);
  return TrimChars(value, kValueTrim);
}

DATE LocalNow() {
  SYSTEMTIME now = {};
  qp::sys::GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

}  // namespace

HRESULT COAuthResponseParser::Load(BSTR Input) {
  m_Input = Utf8(Input);
  ParseTokenResponse();
  ParseEmailClaim();
  ParseUniqueNameClaim();
  return S_OK;
}

void COAuthResponseParser::ParseTokenResponse() {
  m_AccessToken = Member(m_Input, "access_token");
  m_RefreshToken = Member(m_Input, "refresh_token");
  m_IdToken = Member(m_Input, "id_token");
  m_Scope = Member(m_Input, "scope");
  m_ExpiresIn = qp::signin::LeadingNumber(Member(m_Input, "expires_in"));
  if (m_ExpiresIn < 1) m_ExpiresIn = 600;
  m_Timestamp = LocalNow();
}

void COAuthResponseParser::ParseEmailClaim() {
  m_EmailClaim = Member(JwtGetPayload(m_IdToken.c_str()), "email");
}

void COAuthResponseParser::ParseUniqueNameClaim() {
  const std::string payload = JwtGetPayload(m_AccessToken.c_str());
  m_UserNameClaim = Member(payload, "unique_name");
  if (m_UserNameClaim.empty()) m_UserNameClaim = Member(payload, "upn");
}

std::string COAuthResponseParser::EmailInIdToken() const {
  return m_UserNameClaim.find('@') != std::string::npos ? m_UserNameClaim : m_EmailClaim;
}

HRESULT COAuthResponseParser::get_AccessToken(BSTR* pVal) { return GetText(m_AccessToken, pVal); }
HRESULT COAuthResponseParser::put_AccessToken(BSTR newVal) {
  m_Timestamp = LocalNow();
  return PutText(m_AccessToken, newVal);
}
HRESULT COAuthResponseParser::get_RefreshToken(BSTR* pVal) { return GetText(m_RefreshToken, pVal); }
HRESULT COAuthResponseParser::put_RefreshToken(BSTR newVal) { return PutText(m_RefreshToken, newVal); }
HRESULT COAuthResponseParser::get_IdToken(BSTR* pVal) { return GetText(m_IdToken, pVal); }
HRESULT COAuthResponseParser::get_TokenExpiresInSeconds(LONG* pVal) { return GetValue(m_ExpiresIn, pVal); }
HRESULT COAuthResponseParser::put_TokenExpiresInSeconds(LONG newVal) {
  m_ExpiresIn = newVal;
  return S_OK;
}
HRESULT COAuthResponseParser::get_EmailInIdToken(BSTR* pVal) { return GetText(EmailInIdToken(), pVal); }
HRESULT COAuthResponseParser::put_EmailInIdToken(BSTR newVal) { return PutText(m_UserNameClaim, newVal); }
HRESULT COAuthResponseParser::get_AccessTokenTimestamp(DATE* pVal) { return GetValue(m_Timestamp, pVal); }
HRESULT COAuthResponseParser::put_AccessTokenTimestamp(DATE newVal) {
  m_Timestamp = newVal;
  return S_OK;
}
HRESULT COAuthResponseParser::get_Scope(BSTR* pVal) { return GetText(m_Scope, pVal); }
HRESULT COAuthResponseParser::put_Scope(BSTR newVal) { return PutText(m_Scope, newVal); }

HRESULT COAuthResponseParser::SaveToFile(BSTR tokenFile, LONG* pVal) {
  if (!pVal) return E_POINTER;
  qp::signin::TokenFileFields fields;
  fields.user = EmailInIdToken();
  fields.refreshToken = m_RefreshToken;
  fields.accessToken = m_AccessToken;
  fields.expiresInSeconds = m_ExpiresIn;
  fields.scope = m_Scope;
  fields.timestamp = m_Timestamp;
  *pVal = !Utf8(tokenFile).empty() && qp::signin::SaveTokenFile(Utf8(tokenFile), fields);
  return S_OK;
}

HRESULT COAuthResponseParser::LoadFromFile(BSTR tokenFile, LONG* pVal) {
  if (!pVal) return E_POINTER;
  qp::signin::TokenFileFields fields;
  *pVal = !Utf8(tokenFile).empty() && qp::signin::LoadTokenFile(Utf8(tokenFile), &fields);
  if (!*pVal) return S_OK;
  m_EmailClaim = m_UserNameClaim = fields.user;
  m_RefreshToken = fields.refreshToken;
  m_AccessToken = fields.accessToken;
  m_ExpiresIn = fields.expiresInSeconds;
  if (fields.hasScope) m_Scope = fields.scope;
  m_Timestamp = fields.timestamp;
  return S_OK;
}
