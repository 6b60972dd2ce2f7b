// Mail.Decrypt: the first attachment's enveloped object decrypted with the
// key of the first recipient whose certificate is found, into a new Mail.
#include <string>
#include <vector>

#include "frame/companion.h"
#include "message/mail.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/cms_message.h"
#include "platform/sys/lasterror.h"

using qp::frame::ComPtr;
using namespace qp::crypt;

namespace {

// Asks the certificate object for the recipient's certificate: in the
// user's personal store on the first search of an object made here, in the
// store the object holds otherwise. The search is by issuer and serial
// number, asked with a certificate that carries them.
bool FindRecipient(ICertificate* cert, const CmsRecipient& recipient, bool& openPersonal) {
  // A key-id recipient is turned into the issuer and serial of the
  // personal store's certificate with that key id.
  CertRef standIn(recipient.keyId.empty() ? CmsRecipientStandIn(recipient) : CmsFindByKeyId(recipient.keyId));
  if (!standIn) return false;
  const ULONGLONG id = CertId(standIn.Get());
  if (!openPersonal) return SUCCEEDED(cert->FindCertId(id));
  openPersonal = false;
  BSTR store = SysAllocString(u"my");
  const HRESULT hr = cert->FindCertIdInStore(id, CERT_SYSTEM_STORE_CURRENT_USER, store);
  SysFreeString(store);
  return SUCCEEDED(hr);
}

// The context the object now holds (a new reference), or null.
CertContext* HeldContext(ICertificate* cert) {
  ULONGLONG handle = 0;
  if (FAILED(cert->get_Handle(&handle)) || handle == 0) return nullptr;
  return CertFromId(handle);
}

}  // namespace

HRESULT CMail::Decrypt(ICertificate* Cert, IMail** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  ParseBody();
  VARIANT_BOOL encrypted = VARIANT_FALSE;
  get_IsEncrypted(&encrypted);
  if (m_Attachments.empty() || !encrypted) return RaiseLiteralError(CLSID_Mail, "Bad Encrypted Message!\r\n");
  std::vector<BYTE> der;
  if (!AttachmentBytes(0, der)) return RaiseLiteralError(CLSID_Mail, "Bad Encrypted Message!");

  CmsMessage cms;
  std::vector<CmsRecipient> recipients;
  if (!cms.Decode(der.data(), der.size()) || !cms.Recipients(&recipients)) return Fail(qp::sys::GetLastError(), nullptr);

  ComPtr<ICertificate> created;
  ICertificate* finder = Cert;
  if (!finder) {
    if (FAILED(qp::frame::CreateCompanion(CLSID_Certificate, IID_ICertificate, created.put())) || !created)
      return Fail(CRYPT_E_NO_DECRYPT_CERT, nullptr);
    finder = created.get();
  }
  CertRef found;
  bool openPersonal = !Cert;
  for (size_t i = 0; i < recipients.size() && !found; ++i) {
    if (FindRecipient(finder, recipients[i], openPersonal)) found.Reset(HeldContext(finder));
  }
  std::vector<BYTE> plain;
  const bool ok = found && cms.Decrypt(found.Get(), &plain);
  const DWORD code = !found ? CRYPT_E_NO_DECRYPT_CERT : qp::sys::GetLastError();
  if (created) created->Unload();
  if (!ok) return Fail(code, nullptr);

  const std::string text =
      OuterFieldPrefix(reinterpret_cast<const char*>(plain.data()), plain.size()) +
      std::string(plain.begin(), plain.end());
  ComPtr<IMail> mail;
  if (FAILED(qp::frame::CreateCompanion(CLSID_Mail, IID_IMail, mail.put())) || !mail)
    return Fail(qp::sys::ERROR_NOT_ENOUGH_MEMORY, nullptr);
  LoadText(mail.get(), text);
  *pVal = mail.detach();
  return S_OK;
}
