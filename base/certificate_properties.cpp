// Certificate: what a host reads of the held certificate. Without one the
// getters succeed and leave their result as it was.
#include "base/certificate.h"

#include "base/base64.h"
#include "platform/crypt/x500_name.h"
#include "platform/sys/lasterror.h"

using namespace qp::crypt;

namespace {

// Two lower-case digits per byte, high half first, with no separators: the bytes 0A FF give
// "0aff", and no bytes give an empty text.
std::u16string Hex(const std::vector<BYTE>& bytes) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The length is passed along, so the copy does not depend on a terminator. The new BSTR belongs to
// whoever receives it and must be freed with SysFreeString.
BSTR ToBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Widening the text char by char is enough because base64url output is plain ASCII.
BSTR Base64Url(const std::vector<BYTE>& bytes) {
  std::string text = Base64UrlEncode(bytes.data(), static_cast<int>(bytes.size()));
  return ToBstr(std::u16string(text.begin(), text.end()));
}

}  // namespace

HRESULT CCertificate::get_HasCertificate(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Certificate ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CCertificate::get_Store(ULONGLONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = CertStoreId(m_Store.Get());
  return S_OK;
}

// Serial bytes are kept least significant first and shown the other way.
HRESULT CCertificate::get_SerialNumber(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  if (!m_Certificate) return S_OK;
  std::vector<BYTE> serial = CertSerialLittleEndian(m_Certificate.Get());
  // The reverse iterators turn the stored bytes 34 12 into 12 34, which Hex then writes as "1234".
  std::vector<BYTE> bigEndian(serial.rbegin(), serial.rend());
  *pVal = ToBstr(Hex(bigEndian));
  return S_OK;
}

// Both setters accept a value and ignore it, so a host that assigns these properties gets success
// and the held certificate stays the same.
HRESULT CCertificate::put_SerialNumber(BSTR) { return S_OK; }
HRESULT CCertificate::put_Subject(BSTR) { return S_OK; }

HRESULT CCertificate::get_Subject(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  if (!m_Certificate) return S_OK;
  *pVal = ToBstr(CertSubjectText(m_Certificate.Get()));
  return S_OK;
}

// False means either that no certificate is held or that hashing failed. The getters treat both
// alike: they return S_OK and do not write the result.
bool CCertificate::Thumbprint(DWORD algId, std::vector<BYTE>* out) const {
  return m_Certificate && CertThumbprint(m_Certificate.Get(), algId, out);
}

HRESULT CCertificate::get_Thumbprint(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::vector<BYTE> hash;
  if (Thumbprint(CALG_SHA1, &hash)) *pVal = ToBstr(Hex(hash));
  return S_OK;
}

// The same SHA-1 hash as get_Thumbprint, but base64url text of the raw bytes, not of their hex
// form.
HRESULT CCertificate::get_Base64Thumbprint(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::vector<BYTE> hash;
  if (Thumbprint(CALG_SHA1, &hash)) *pVal = Base64Url(hash);
  return S_OK;
}

HRESULT CCertificate::get_Base64SHA256Thumbprint(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::vector<BYTE> hash;
  if (Thumbprint(CALG_SHA_256, &hash)) *pVal = Base64Url(hash);
  return S_OK;
}
