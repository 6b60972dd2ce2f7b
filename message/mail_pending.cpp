// IMail members whose work lives in parts of the component that are not
// built yet (TNEF and the Outlook message writer). Each fails
// clearly, never with a success that would hide lost work.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "base/byte_variant.h"
#include "message/mail.h"
#include "message/utf8_bstr.h"

namespace {

void ClearOut(VARIANT* pVal) {
  if (pVal) VariantInit(pVal);
}

template <class T>
void ClearOut(T** pVal) {
  if (pVal) *pVal = nullptr;
}

std::string TextOf(IAttachment* attachment, HRESULT (STDMETHODCALLTYPE IAttachment::*getter)(BSTR*)) {
  BSTR text = nullptr;
  if (FAILED((attachment->*getter)(&text))) return {};
  std::string utf8 = qp::message::BstrToUtf8(text);
  SysFreeString(text);
  return utf8;
}

bool IsTnef(IAttachment* attachment) {
  return ::strcasecmp(TextOf(attachment, &IAttachment::get_ContentType).c_str(), "application/ms-tnef") == 0 ||
         ::strcasecmp(TextOf(attachment, &IAttachment::get_Name).c_str(), "winmail.dat") == 0;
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

// A message without exactly one TNEF part has nothing to expand and stays
// as it is, so hosts may call this on every message.
bool CMail::HasOneTnefPart() {
  ParseBody();
  size_t found = 0;
  for (const auto& attachment : m_Attachments) found += IsTnef(attachment.get()) ? 1 : 0;
  return found == 1;
}

HRESULT CMail::DecodeTNEF() { return HasOneTnefPart() ? NotAvailable("DecodeTNEF") : S_OK; }
HRESULT CMail::DecodeTNEFEx() { return HasOneTnefPart() ? NotAvailable("DecodeTNEFEx") : S_OK; }
HRESULT CMail::TNEFToMail(VARIANT, IMail** pVal) {
  ClearOut(pVal);
  return NotAvailable("TNEFToMail");
}
