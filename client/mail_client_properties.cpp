// The client's simple properties: no guard, and they never fail.
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "frame/companion.h"

namespace {

HRESULT GetFlag(bool value, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GetText(const std::string& utf8, BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = StringToBstr(utf8.c_str(), 65001);
  return S_OK;
}

}  // namespace

HRESULT CMailClient::get_Connected(VARIANT_BOOL* pVal) { return GetFlag(m_Connected, pVal); }

HRESULT CMailClient::get_CRLFAfterAppendCommand(VARIANT_BOOL* pVal) {
  return GetFlag(m_CRLFAfterAppendCommand, pVal);
}
HRESULT CMailClient::put_CRLFAfterAppendCommand(VARIANT_BOOL newVal) {
  // Only VARIANT_TRUE (-1) switches the flag on; another nonzero value, such as 1, stores false.
  m_CRLFAfterAppendCommand = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMailClient::get_RemoveDoubleDot(VARIANT_BOOL* pVal) { return GetFlag(m_RemoveDoubleDot, pVal); }
HRESULT CMailClient::put_RemoveDoubleDot(VARIANT_BOOL newVal) {
  m_RemoveDoubleDot = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CMailClient::get_Timeout(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Timeout;
  return S_OK;
}
HRESULT CMailClient::put_Timeout(LONG newVal) {
  // Values below 10 are raised to 10, so 0 or -5 is stored as 10 while 60 stays 60; the host reads
  // back the raised value.
  m_Timeout = newVal < 10 ? 10 : newVal;
  return S_OK;
}

HRESULT CMailClient::get_Tag(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // VariantCopy clears its target first, and the caller's out slot may be uninitialised; without
  // this it could free a stray pointer.
  VariantInit(pVal);
  return VariantCopy(pVal, &m_Tag);
}
HRESULT CMailClient::put_Tag(VARIANT newVal) {
  // The value itself, never a reference into the caller's storage.
  VariantCopyInd(&m_Tag, &newVal);
  return S_OK;
}

// The temporary copy of m_Server takes a reference and detach passes it to the caller, who must
// release it. With no server held the caller gets null and S_OK.
HRESULT CMailClient::get_CurrentMailServer(IMailServer** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = qp::frame::ComPtr<IMailServer>(m_Server).detach();
  return S_OK;
}

HRESULT CMailClient::get_SelectedFolder(BSTR* pVal) { return GetText(m_State.selectedFolderName, pVal); }
// A zero delimiter comes out as empty text, since GetText reads up to the first zero byte.
HRESULT CMailClient::get_Delimiter(BSTR* pVal) { return GetText(std::string(1, m_State.delimiter), pVal); }

HRESULT CMailClient::get_GetMailInfosParam(IGetMailInfosParamType** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // Made on the first read and then kept, so what a host sets on the object is still there on the
  // next read.
  if (!m_GetMailInfosParam) {
    HRESULT hr = qp::frame::CreateCompanion(CLSID_GetMailInfosParamType, IID_IGetMailInfosParamType,
                                            m_GetMailInfosParam.put());
    if (!m_GetMailInfosParam) {
      // Nothing to hand out: say why instead of a null that looks fine.
      SetNativeError(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE), "GetMailInfosParam");
      return ReportLastError();
    }
  }
  *pVal = qp::frame::ComPtr<IGetMailInfosParamType>(m_GetMailInfosParam).detach();
  return S_OK;
}

