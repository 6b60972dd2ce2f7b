/*
 * Puts one LocalHttpServer behind COM methods: Create makes it, GetRequestUrl or
 * BeginGetRequestUrl waits for a request, and SendResponse answers it. m_WorkerRunning marks the
 * server as taken by a worker, and the methods that would replace it or use its connection then
 * back off through Busy. Apart from a null result pointer, failures return S_OK with a FALSE
 * result.
 */
#include "signin/http_listener.h"

#include <thread>

#include "base/error_record.h"
#include "base/string_convert.h"
#include "platform/com/apartment.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace {

constexpr UINT kUtf8 = 65001;
constexpr DWORD kErrorBusy = 170;

HRESULT Answer(LONG* pVal, bool value) {
  *pVal = value;
  return S_OK;
}

}  // namespace

void* CHttpListener::GetInterface(REFIID riid) {
  if (void* itf = DualInterface(riid)) return itf;
  return ContainerInterface(riid);
}

// A running worker's relay holds a reference to this object, so the last release cannot come while
// the worker still waits on the server.
void CHttpListener::FinalRelease() {
  if (m_Server) m_Server->Close();
  EventPoint().DisconnectAll();
}

// Sets only the calling thread's error; m_LastError keeps its earlier number.
bool CHttpListener::Busy() const {
  if (!m_WorkerRunning) return false;
  qp::sys::SetLastError(kErrorBusy);
  return true;
}

// The sys call is qualified because a plain GetLastError would name this class's own method. A
// zero code leaves m_LastError as it was.
void CHttpListener::StoreLastError() {
  if (const DWORD code = qp::sys::GetLastError()) m_LastError = code;
}

HRESULT CHttpListener::Create(BSTR IPv4Address, LONG Port, LONG* pVal) {
  if (!pVal) return E_POINTER;
  if (Busy()) return Answer(pVal, false);
  m_Server.reset();
  m_LastError = 0;
  std::string address = BstrToString(IPv4Address, kUtf8);
  if (address.empty()) address = "127.0.0.1";
  // Without this, an old error of this thread could be stored as the reason when Create fails.
  qp::sys::SetLastError(0);
  m_Server = qp::signin::LocalHttpServer::Create(address, Port);
  if (!m_Server) StoreLastError();
  return Answer(pVal, m_Server != nullptr);
}

HRESULT CHttpListener::GetRequestUrl(LONG Timeout, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FALSE;
  // The comma stores the number first and then returns S_OK.
  if (!m_Server) return m_LastError = WSAENOTCONN, S_OK;
  if (Busy()) return S_OK;
  *pVal = TRUE;
  // This copy is dropped; get_RequestUrl asks the server for the URL.
  std::string url;
  if (m_Server->ReadHttpRequest(&url, Timeout)) return S_OK;
  // A time-out (or a peer that went away) is no failure: RequestUrl tells.
  if (qp::sys::GetLastError() == static_cast<DWORD>(WSAETIMEDOUT)) return S_OK;
  *pVal = FALSE;
  StoreLastError();
  return S_OK;
}

HRESULT CHttpListener::SendResponse(BSTR ResponseCode, BSTR ContentType, BSTR Content, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FALSE;
  if (!m_Server) return m_LastError = WSAENOTCONN, S_OK;
  if (Busy()) return S_OK;
  *pVal = m_Server->SendHttpResponse(BstrToString(ResponseCode, 0), BstrToString(ContentType, kUtf8),
                                     BstrToString(Content, kUtf8));
  if (!*pVal) StoreLastError();
  return S_OK;
}

HRESULT CHttpListener::Close() {
  // Safe while a worker waits: the worker wakes, fails, and reports OnError.
  if (m_Server) m_Server->Close();
  return S_OK;
}

HRESULT CHttpListener::get_RequestUrl(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = StringToBstr(m_Server ? m_Server->GetRequestUrl().c_str() : "", kUtf8);
  return S_OK;
}

HRESULT CHttpListener::get_ListenPort(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_Server ? m_Server->GetPort() : 0;
  return S_OK;
}

HRESULT CHttpListener::GetLastError(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = StringToBstr(ErrorRecord::FormatNativeError(m_LastError).c_str(), kUtf8);
  return S_OK;
}

HRESULT CHttpListener::ClearUrl() {
  if (m_Server && !Busy()) m_Server->CloseClient();
  return S_OK;
}

HRESULT CHttpListener::BeginGetRequestUrl(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FALSE;
  if (!m_Server) return m_LastError = WSAENOTCONN, S_OK;
  bool idle = false;
  // Tests and claims the flag in one step, so two callers cannot both start a worker. The worker
  // clears it before it fires its event.
  if (!m_WorkerRunning.compare_exchange_strong(idle, true)) return qp::sys::SetLastError(kErrorBusy), S_OK;
  *pVal = StartWorker();
  if (!*pVal) {
    // No thread was started, so nothing else would clear the flag, and each later call would find
    // the listener busy.
    m_WorkerRunning = false;
    qp::sys::SetLastError(kErrorBusy);
  }
  return S_OK;
}
