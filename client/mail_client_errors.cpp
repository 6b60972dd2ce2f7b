// The client's error record: native errors, server refusals, the cancel
// mark and the raise at the end of a failing method.
#include <memory>

#include "base/error_record.h"
#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "platform/sys/lasterror.h"

namespace {

constexpr DWORD kNotSupported = 50;  // the request is not supported
constexpr DWORD kNotConnected = 10057;

const char* ProtocolName(LONG protocol) {
  switch (protocol) {
    case kProtocolPop3: return "POP3";
    case kProtocolImap4: return "IMAP4";
    case kProtocolEws: return "Exchange Web Services";
    case kProtocolWebDav: return "Exchange WebDAV";
    case kProtocolGraph: return "Microsoft Graph";
    default: return "unknown";
  }
}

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

bool CMailClient::FailNoBackEnd(const char* operation) {
  std::string text =
      FormatString("The %s protocol has no back end for the operation(%s) in this build.\r\n"
                   "NativeErrorCode: %d\r\n",
                   ProtocolName(Protocol()), operation, static_cast<int>(kNotSupported));
  {
    std::lock_guard<std::mutex> hold(m_RecordLock);
    m_NativeErrorCode = kNotSupported;
    m_LastErrorDescription = text;
  }
  RecordText(text);
  return false;
}

bool CMailClient::RequireEwsOrGraph() {
  if (!m_Server) {
    SetNativeError(kNotConnected);
    return false;
  }
  switch (Protocol()) {
    case kProtocolEws:
    case kProtocolGraph:
      return true;
    case kProtocolPop3:
      SetServerRefusal("-ERR", "Mail Server: -ERR POP3 protocol doesn't support the operation!\r\n");
      return false;
    case kProtocolImap4:
      SetServerRefusal("BAD", "Mail Server: BAD IMAP4 protocol doesn't support the operation!\r\n");
      return false;
    case kProtocolWebDav:
      SetServerRefusal("500", "Mail Server: 500 WebDAV protocol doesn't support the operation!\r\n");
      return false;
    default:
      return false;
  }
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
