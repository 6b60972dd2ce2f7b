/*
 * Holds the state of one sign-in as COM properties, filled either from a token endpoint's answer
 * by Load or from a token file by LoadFromFile. Text is kept as UTF-8 strings inside and converted
 * to and from BSTR at the edge. The user is not stored as one value but chosen from two claims
 * whenever it is asked for or saved. File failures show up in the LONG result, while the HRESULT
 * reports only a null output pointer.
 */
#include "signin/oauth_response.h"

#include "base/string_convert.h"
#include "platform/sys/time.h"
#include "signin/token_answer.h"

namespace {

constexpr UINT kUtf8 = 65001;

std::string Utf8(const OLECHAR* text) { return BstrToString(text, kUtf8); }

// Each call makes a new BSTR, which the caller frees under the usual COM rule.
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

DATE LocalNow() {
  SYSTEMTIME now = {};
  qp::sys::GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

}  // namespace

// The order matters: the claims are read out of the tokens that ParseTokenResponse stores.
HRESULT COAuthResponseParser::Load(BSTR Input) {
  m_Input = Utf8(Input);
  ParseTokenResponse();
  ParseEmailClaim();
  ParseUniqueNameClaim();
  return S_OK;
}

// Replaces every field it covers, so a member absent from the new answer does not keep its earlier
// value. The lifetime counts from m_Timestamp, taken here as the moment of parsing.
void COAuthResponseParser::ParseTokenResponse() {
  const qp::signin::TokenAnswer answer = qp::signin::ParseTokenAnswer(m_Input);
  m_AccessToken = answer.accessToken;
  m_RefreshToken = answer.refreshToken;
  m_IdToken = answer.idToken;
  m_Scope = answer.scope;
  m_ExpiresIn = answer.expiresInSeconds;
  m_Timestamp = LocalNow();
}

void COAuthResponseParser::ParseEmailClaim() { m_EmailClaim = qp::signin::EmailClaim(m_IdToken); }

void COAuthResponseParser::ParseUniqueNameClaim() { m_UserNameClaim = qp::signin::UserNameClaim(m_AccessToken); }

// A user name claim such as "user7" holds no "@", so the email claim is returned, even if that is
// empty.
std::string COAuthResponseParser::EmailInIdToken() const {
  return m_UserNameClaim.find('@') != std::string::npos ? m_UserNameClaim : m_EmailClaim;
}

HRESULT COAuthResponseParser::get_AccessToken(BSTR* pVal) { return GetText(m_AccessToken, pVal); }
// Setting the token also stamps it with the current time; a host with its own timestamp must put
// that after the token, or it is overwritten.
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

// *pVal is 1 when the file was written and 0 otherwise, including for an empty path. The id token
// is not among the saved fields.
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
  // Read into a local first, so a failed load leaves the properties as they were.
  qp::signin::TokenFileFields fields;
  *pVal = !Utf8(tokenFile).empty() && qp::signin::LoadTokenFile(Utf8(tokenFile), &fields);
  if (!*pVal) return S_OK;
  // Both claims get the saved user, so EmailInIdToken returns it with or without an "@".
  m_EmailClaim = m_UserNameClaim = fields.user;
  m_RefreshToken = fields.refreshToken;
  m_AccessToken = fields.accessToken;
  m_ExpiresIn = fields.expiresInSeconds;
  // A file without a scope line leaves the present scope in place.
  if (fields.hasScope) m_Scope = fields.scope;
  m_Timestamp = fields.timestamp;
  return S_OK;
}
