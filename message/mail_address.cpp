#include "message/mail_address.h"

#include "message/address_format.h"
#include "message/utf8_bstr.h"

void* CMailAddress::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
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
  const std::string trimmed = qp::message::TrimMailAddress(qp::message::BstrToUtf8(newVal));
  BSTR stored = StringToBstr(trimmed.c_str(), 65001);
  m_Address.Assign(stored);
  SysFreeString(stored);
  return S_OK;
}

HRESULT CMailAddress::EncodeAddr(BSTR Charset, BSTR* pVal) {
  return qp::message::Utf8ToBstrOut(qp::message::FormatMailAddress(m_Name.get(), m_Address.get(), Charset),
                                    pVal);
}
