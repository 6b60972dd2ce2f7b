/*
 * Wraps the JSON, base64 and signing helpers for COM callers. Each BSTR argument is turned into
 * UTF-8, handed to a helper, and the answer goes back through PutText, or through PutNull where a
 * needed argument is missing or decoding fails. The assertion methods build the signing input
 * first and then sign exactly that text.
 */
#include "signin/json_parser.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json_scan.h"
#include "base/string_convert.h"
#include "base/string_helpers.h"
#include "frame/com_ptr.h"
#include "frame/companion.h"
#include "platform/crypt/cert_context.h"
#include "signin/client_assertion.h"
#include "signin/decimal_text.h"

namespace {

constexpr UINT kUtf8 = 65001;

std::string Utf8(const OLECHAR* text) { return BstrToString(text, kUtf8); }

// The text passes as a C string, so it ends at its first NUL. The caller owns the BSTR.
HRESULT PutText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = StringToBstr(text.c_str(), kUtf8);
  return S_OK;
}

HRESULT PutNull(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

// The raw value, unquoted when it both starts and ends with a quote.
std::string Unquoted(BSTR source, BSTR key) {
  std::string value = JsonGetValue(Utf8(source).c_str(), Utf8(key).c_str());
  // The size test keeps a lone quote, which is its own first and last character, from being
  // stripped. The four characters "42" with their quotes become 42; escapes inside stay as they
  // are.
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// The certificate's live context behind its handle, and its thumbprint.
qp::crypt::CertRef ContextOf(ICertificate* certificate) {
  ULONGLONG handle = 0;
  // An empty reference stands for both a null certificate and a handle that could not be read.
  if (!certificate || FAILED(certificate->get_Handle(&handle))) return {};
  return qp::crypt::CertRef(qp::signin::CertificateOfHandle(handle));
}

std::string ThumbprintOf(ICertificate* certificate) {
  BSTR text = nullptr;
  if (FAILED(certificate->get_Base64SHA256Thumbprint(&text))) return {};
  std::string out = Utf8(text);
  // The getter hands over its BSTR, so it is freed here once copied.
  SysFreeString(text);
  return out;
}

}  // namespace

HRESULT CSimpleJsonParser::GetJsonValue(BSTR Source, BSTR Key, BSTR* pVal) {
  return PutText(JsonGetValue(Utf8(Source).c_str(), Utf8(Key).c_str()), pVal);
}

HRESULT CSimpleJsonParser::ParseArray(BSTR Source, ISimpleJsonArray** pVal) {
  if (!pVal) return E_POINTER;
  if (FAILED(qp::frame::CreateCompanion(CLSID_SimpleJsonArray, IID_ISimpleJsonArray, pVal))) return S_OK;
  std::vector<std::string> elements;
  // The elements are split as UTF-8 and converted back one by one, in their order in the source.
  JsonSplitArray(Utf8(Source).c_str(), &elements);
  for (const std::string& element : elements) {
    BSTR text = StringToBstr(element.c_str(), kUtf8);
    (*pVal)->Add(text);
    // Add copies the characters, so the text is still this method's to free.
    SysFreeString(text);
  }
  return S_OK;
}

HRESULT CSimpleJsonParser::Trim(BSTR Source, BSTR Trimer, BSTR* pVal) {
  std::string text = Utf8(Source);
  const std::string set = Utf8(Trimer);
  // With an empty set the text comes back unchanged.
  if (!set.empty()) TrimChars(text, set.c_str());
  return PutText(text, pVal);
}

HRESULT CSimpleJsonParser::GetStringValue(BSTR Source, BSTR Key, BSTR* pVal) {
  return PutText(JsonGetString(Utf8(Source).c_str(), Utf8(Key).c_str()), pVal);
}

// Accepts quoted numbers too: both 42 and "42" give 42, and a value without leading digits gives
// 0.
HRESULT CSimpleJsonParser::GetIntValue(BSTR Source, BSTR Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = qp::signin::LeadingNumber(Unquoted(Source, Key));
  return S_OK;
}

HRESULT CSimpleJsonParser::GetBoolValue(BSTR Source, BSTR Key, LONG* pVal) {
  if (!pVal) return E_POINTER;
  const std::string value = Unquoted(Source, Key);
  *pVal = value.size() == 4 && strncasecmp(value.c_str(), "true", 4) == 0;
  return S_OK;
}

HRESULT CSimpleJsonParser::JwtBase64UrlEncode(BSTR Input, BSTR* pVal) {
  if (!Input) return PutNull(pVal);
  return PutText(Base64UrlEncodeText(Utf8(Input).c_str()), pVal);
}

HRESULT CSimpleJsonParser::JwtBase64UrlDecode(BSTR Input, BSTR* pVal) {
  if (!Input) return PutNull(pVal);
  std::string text = Utf8(Input);
  // Maps the URL alphabet back to the standard one before padding.
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // Restores the padding that base64url leaves out: "TQ" becomes "TQ==" and decodes to "M", "TWE"
  // becomes "TWE=" and decodes to "Ma". At most one of the two tests applies, since padding brings
  // the length to a multiple of four.
  if (text.size() % 4 == 2) text += "==";
  if (text.size() % 4 == 3) text += "=";
  BYTE* bytes = nullptr;
  DWORD count = 0;
  // Input that decodes to no bytes gives null, just like input that cannot be decoded. The buffer
  // is freed on both ways out.
  if (!Base64Decode(text.c_str(), &bytes, &count) || count == 0) {
    std::free(bytes);
    return PutNull(pVal);
  }
  // Up to the first NUL, as the text the bytes spell.
  const std::string decoded(reinterpret_cast<const char*>(bytes), count);
  std::free(bytes);
  return PutText(decoded.c_str(), pVal);
}

HRESULT CSimpleJsonParser::SignRs256(ICertificate* PfxCertificate, BSTR Payload, BSTR* pVal) {
  if (!PfxCertificate || !Payload) return PutNull(pVal);
  // Held in a local so that the context outlives the signing call.
  const qp::crypt::CertRef context = ContextOf(PfxCertificate);
  return PutText(qp::signin::SignRs256ByCertContext(context.Get(), Utf8(Payload).c_str()), pVal);
}

HRESULT CSimpleJsonParser::SignRs256WithPrivateKey(BSTR RsaPrivateKey, BSTR Payload, BSTR* pVal) {
  if (!RsaPrivateKey || !Payload) return PutNull(pVal);
  return PutText(qp::signin::SignRs256ByPemKey(Utf8(RsaPrivateKey).c_str(), Utf8(Payload).c_str()), pVal);
}

// Seconds since 1970, cut to 32 bits: from 2147483648 on, the LONG comes out negative.
HRESULT CSimpleJsonParser::GetCurrentIAT(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(static_cast<uint32_t>(std::time(nullptr)));
  return S_OK;
}

HRESULT CSimpleJsonParser::CreateAzureClientAssertion(ICertificate* Certificate, BSTR ClientID,
                                                      BSTR Telnent, BSTR* pVal) {
  if (!Certificate || !ClientID || !Telnent) return PutNull(pVal);
  const qp::crypt::CertRef context = ContextOf(Certificate);
  // Checked before the thumbprint is read, so no assertion is built without a context to sign it.
  if (!context) return PutNull(pVal);  // no certificate, or a number no live one has
  const std::string input = qp::signin::AssertionSigningInput(ThumbprintOf(Certificate), Utf8(ClientID),
                                                              Utf8(Telnent), std::time(nullptr));
  // A JWT ends with a dot and the signature over everything before that dot, so the signed text
  // and the sent text have to be the same string.
  return PutText(input + "." + qp::signin::SignRs256ByCertContext(context.Get(), input.c_str()), pVal);
}

HRESULT CSimpleJsonParser::CreateAzureClientAssertionEx(BSTR RsaPrivateKey, BSTR SHA256Thumbprint,
                                                        BSTR ClientID, BSTR Telnent, BSTR* pVal) {
  if (!RsaPrivateKey || !SHA256Thumbprint || !ClientID || !Telnent) return PutNull(pVal);
  // The thumbprint is used as given, so it has to have the form the certificate's getter yields:
  // base64 of the SHA-256 hash.
  const std::string input = qp::signin::AssertionSigningInput(Utf8(SHA256Thumbprint), Utf8(ClientID),
                                                              Utf8(Telnent), std::time(nullptr));
  return PutText(input + "." + qp::signin::SignRs256ByPemKey(Utf8(RsaPrivateKey).c_str(), input.c_str()),
                 pVal);
}
