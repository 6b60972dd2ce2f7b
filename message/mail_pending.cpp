// IMail members whose work lives in parts of the component that are not
// built yet (the Outlook message writer). Each fails
// clearly, never with a success that would hide lost work.
#include <string>

#include "message/mail.h"

HRESULT CMail::NotAvailable(const char* member) {
  const std::string text = std::string("Mail.") + member + " is not available in this build!\r\n";
  return RaiseLiteralError(CLSID_Mail, text.c_str(), E_NOTIMPL);
}

HRESULT CMail::SaveAsOMSG(BSTR, VARIANT_BOOL, VARIANT_BOOL) { return NotAvailable("SaveAsOMSG"); }
