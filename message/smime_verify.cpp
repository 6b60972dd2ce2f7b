// Mail.VerifySignature: an opaque signed object is checked and unwrapped
// into this Mail; a multipart/signed message has its first part checked
// against the detached signature and stays as it is. Either way the
// signer's chain must hold against the platform trust, so a signature that
// is only self-consistent never passes as verified.
#include <string>
#include <vector>

#include "frame/companion.h"
#include "message/mail.h"
#include "message/smime_text.h"
#include "platform/crypt/cms_message.h"
#include "platform/sys/lasterror.h"

using qp::frame::ComPtr;
using namespace qp::crypt;

namespace {

constexpr const char* kInvalidSignature = "Invalid message signature!\r\n";

bool CheckedSignature(const std::vector<BYTE>& der, const BYTE* detached, size_t size,
                      std::vector<BYTE>* content, CertRef* signer) {
  CmsMessage cms;
  return cms.Decode(der.data(), der.size()) && cms.Verify(detached, size, content, signer) &&
         cms.ValidateSignerChain(signer->Get());
}

HRESULT SignerObject(CertContext* signer, ICertificate** out) {
  ComPtr<ICertificate> cert;
  HRESULT hr = qp::frame::CreateCompanion(CLSID_Certificate, IID_ICertificate, cert.put());
  if (FAILED(hr) || !cert) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = cert->put_Handle(CertId(signer));
  if (FAILED(hr)) return hr;
  *out = cert.detach();
  return S_OK;
}

}  // namespace

HRESULT CMail::VerifySignature(ICertificate** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  ParseBody();
  VARIANT_BOOL is = VARIANT_FALSE;
  get_IsSigned(&is);
  if (!is) return RaiseLiteralError(CLSID_Mail, "This is not a signed message!\r\n");
  if (qp::message::AsciiLower(HeaderField("Content-Type")).find("multipart/signed") != std::string::npos)
    return VerifyDetachedSignature(pVal);

  std::vector<BYTE> der;
  if (m_Attachments.empty() || !AttachmentBytes(m_Attachments.size() - 1, der))
    return RaiseLiteralError(CLSID_Mail, kInvalidSignature);
  std::vector<BYTE> content;
  CertRef signer;
  if (!CheckedSignature(der, nullptr, 0, &content, &signer))
    return Fail(qp::sys::GetLastError(), "Invalid Signature or Certficate!");
  const std::string text = OuterFieldPrefix(reinterpret_cast<const char*>(content.data()), content.size()) +
                           std::string(content.begin(), content.end());
  const HRESULT hr = SignerObject(signer.Get(), pVal);
  if (FAILED(hr)) return Fail(qp::sys::ERROR_NOT_ENOUGH_MEMORY, nullptr);
  LoadText(this, text);
  return S_OK;
}

HRESULT CMail::VerifyDetachedSignature(ICertificate** pVal) {
  if (m_Attachments.empty()) return RaiseLiteralError(CLSID_Mail, kInvalidSignature);
  IAttachment* signature = m_Attachments.back().get();
  LONG end = 0;
  signature->get_StartIndex(&end);
  // The signed part runs from its own header (behind the boundary line that
  // opens it) up to the line break in front of the signature's boundary
  // line; exactly that break is left out, CR LF or LF.
  LONG start = m_FirstPartOffset < 0 ? 0 : m_FirstPartOffset;
  const char* raw = RawText();
  while (start < static_cast<LONG>(m_RawLength) && raw[start] != '\n') ++start;
  ++start;
  if (end > static_cast<LONG>(m_RawLength)) end = static_cast<LONG>(m_RawLength);
  if (end > start && raw[end - 1] == '\n') {
    --end;
    if (end > start && raw[end - 1] == '\r') --end;
  }
  const LONG length = end - start;
  std::vector<BYTE> der;
  if (length <= 0 || !AttachmentBytes(m_Attachments.size() - 1, der))
    return RaiseLiteralError(CLSID_Mail, kInvalidSignature);
  CertRef signer;
  if (!CheckedSignature(der, m_Raw.get() + start, static_cast<size_t>(length), nullptr, &signer))
    return Fail(qp::sys::GetLastError(), "Invalid Signature or Certificate!");
  if (FAILED(SignerObject(signer.Get(), pVal))) return Fail(qp::sys::ERROR_NOT_ENOUGH_MEMORY, nullptr);
  return S_OK;
}
