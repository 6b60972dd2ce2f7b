/*
 * Stores a display name and an address as owned BSTRs and formats the pair on request. The setters
 * take UTF-16 one field at a time, while FillFromUtf8 sets both from UTF-8; either way the address
 * is trimmed and the name is not.
 */
#include "message/mail_address.h"

#include <new>

#include "base/utf8_convert.h"

#include "message/address_format.h"
#include "message/utf8_bstr.h"

void* CMailAddress::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  if (riid == IID_IMailAddressFill) return static_cast<IMailAddressFill*>(this);
  return ErrorInfoInterface(riid);
}

HRESULT CMailAddress::get_Name(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Name.Copy();
  return S_OK;
}

HRESULT CMailAddress::put_Name(BSTR newVal) {
  m_Name.Assign(newVal);
  return S_OK;
}

HRESULT CMailAddress::get_Address(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Address.Copy();
  return S_OK;
}

HRESULT CMailAddress::put_Address(BSTR newVal) {
  if (!newVal) {
    m_Address.Assign(nullptr);
    return S_OK;
  }
  // The trimming works on UTF-8, so the text is converted there and back.
  const std::string trimmed = qp::message::TrimMailAddress(qp::message::BstrToUtf8(newVal));
  BSTR stored = StringToBstr(trimmed.c_str(), 65001);
  m_Address.Assign(stored);
  SysFreeString(stored);
  return S_OK;
}

namespace {

// The temporary BSTR is freed here, so target has to keep its own copy.
void AssignUtf8(qp::frame::OwnedBstr& target, std::string_view text) {
  BSTR value = Utf8ToBstr(text);
  target.Assign(value);
  SysFreeString(value);
}

}  // namespace

// As put_Address and put_Name store them: the address trimmed, both as
// their trip through UTF-16 would give them.
HRESULT CMailAddress::FillFromUtf8(std::string_view name, std::string_view address) {
  try {
    // The address is stored first: if memory runs out at the name, the new address stays beside
    // the old name.
    AssignUtf8(m_Address, qp::message::TrimMailAddress(RepairedUtf8(address)));
    AssignUtf8(m_Name, name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMailAddress::EncodeAddr(BSTR Charset, BSTR* pVal) {
  return qp::message::Utf8ToBstrOut(qp::message::FormatMailAddress(m_Name.get(), m_Address.get(), Charset),
                                    pVal);
}
