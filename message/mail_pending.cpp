// IMail members whose work lives in parts of the component that are not
// built yet (composition, S/MIME, reports, the Outlook formats). Each fails
// clearly, never with a success that would hide lost work.
#include <string>

#include "message/mail.h"

namespace {

void ClearOut(VARIANT* pVal) {
  if (pVal) VariantInit(pVal);
}

template <class T>
void ClearOut(T** pVal) {
  if (pVal) *pVal = nullptr;
}

}  // namespace

HRESULT CMail::NotAvailable(const char* member) {
  const std::string text = std::string("Mail.") + member + " is not available in this build!\r\n";
  return RaiseLiteralError(CLSID_Mail, text.c_str(), E_NOTIMPL);
}

HRESULT CMail::ParseTNEF(VARIANT, VARIANT_BOOL, VARIANT* pVal) {
  ClearOut(pVal);
  return NotAvailable("ParseTNEF");
}
HRESULT CMail::RTFToHTML(VARIANT, BSTR* pVal) {
  ClearOut(pVal);
  return NotAvailable("RTFToHTML");
}
HRESULT CMail::DecodeTNEF() { return NotAvailable("DecodeTNEF"); }
HRESULT CMail::DecodeTNEFEx() { return NotAvailable("DecodeTNEFEx"); }
HRESULT CMail::LoadOMSG(VARIANT) { return NotAvailable("LoadOMSG"); }
HRESULT CMail::TNEFToMail(VARIANT, IMail** pVal) {
  ClearOut(pVal);
  return NotAvailable("TNEFToMail");
}
HRESULT CMail::LoadOMSGFile(BSTR) { return NotAvailable("LoadOMSGFile"); }
HRESULT CMail::SaveAsOMSG(BSTR, VARIANT_BOOL, VARIANT_BOOL) { return NotAvailable("SaveAsOMSG"); }
