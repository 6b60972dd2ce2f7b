// The client's error record: native errors, server refusals, the other
// entries of the back ends, the cancel mark and the raise at the end of a
// failing method.
#include <memory>

#include "base/error_record.h"
#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "platform/sys/lasterror.h"

namespace {

// A code at or above 0x10000 is kept as the status, but a positive one
// (an informational status) must never read as success.
HRESULT FailureStatus(DWORD code) {
  HRESULT status = NativeErrorStatus(code);
  return status < 0 ? status : HResult(code | 0x80000000u);
}

}  // namespace

void CMailClient::SetNativeError(DWORD code, const char* label) {
  std::string text = ErrorRecord::FormatNativeError(code, label);
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    m_NativeErrorCode = code;
    m_LastErrorDescription = text;
  }
  RecordText(text);
}

void CMailClient::SetServerRefusal(const char* code, const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    m_ServerCode = code ? code : "";
    m_LastErrorDescription = text;
  }
  RecordText(text);
}

void CMailClient::SetError(const char* serverCode, DWORD nativeCode, const std::string& text, bool record) {
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    if (serverCode) m_ServerCode = serverCode;
    if (nativeCode) m_NativeErrorCode = nativeCode;
    m_LastErrorDescription = text;
  }
  if (record) RecordText(text);
}

HRESULT CMailClient::ReportLastError() {
  m_ReceivingDataStream = false;
  m_SendingDataStream = false;
  if (m_Cancelled.exchange(false)) SetNativeError(qp::sys::ERROR_CANCELLED);
  std::string text;
  HRESULT status;
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    text = m_LastErrorDescription;
    if (!m_ServerCode.empty()) {
      m_ServerCode.clear();
      status = DISP_E_EXCEPTION;
    } else {
      status = FailureStatus(m_NativeErrorCode);
    }
  }
  std::unique_ptr<char16_t, decltype(&std::free)> description(MultiByteToWideBuf(text.c_str(), 65001),
                                                               &std::free);
  RaiseErrorInfo(CLSID_MailClient, description.get());
  return status;
}

HRESULT CMailClient::get_LastErrorDescription(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_RecordLock);
  *pVal = StringToBstr(m_LastErrorDescription.c_str(), 65001);
  return S_OK;
}

HRESULT CMailClient::put_LastErrorDescription(BSTR newVal) {
  std::string text = BstrToString(newVal, 65001);
  std::lock_guard<std::mutex> hold(m_RecordLock);
  m_LastErrorDescription = std::move(text);
  return S_OK;
}
