// The checks every connection operation runs before its work.
#include "base/error_record.h"
#include "client/mail_client.h"
#include "client/wait_state.h"
#include "platform/com/apartment.h"
#include "platform/core/win_errors.h"

namespace {

constexpr DWORD kNotConnected = 10057;
constexpr DWORD kBusy = 170;  // the connection is in use

}  // namespace

bool CMailClient::ConnectedGuard() {
  if (m_Server && m_Connected && (!BackEnd().UsesSocket() || m_Transport.IsOpen() || m_Socket >= 0)) return true;
  SetNativeError(kNotConnected);
  return false;
}

bool CMailClient::Guard() {
  if (!ConnectedGuard()) return false;
  if (!m_WaitState) return true;
  if (WaitRunning()) {
    SetNativeError(kBusy, "a new-mail wait runs on this connection; CancelWaitEmail ends it");
    return false;
  }
  // Its worker ended by itself: that wait is over.
  JoinWaitWorker(false);
  return true;
}

bool CMailClient::HasArgument(const void* argument, const char* label) {
  if (argument) return true;
  SetNativeError(ERROR_INVALID_PARAMETER, label);
  return false;
}

CMailClient::CallEntry CMailClient::EnterCall() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id inside{};
  if (m_CallThread.compare_exchange_strong(inside, self)) return CallEntry(&m_CallThread, S_OK);
  if (inside == self) return CallEntry(nullptr, S_OK);
  // The record belongs to the call that is inside: only error info is raised.
  ErrorRecord refusal;
  refusal.SetNativeError(static_cast<DWORD>(RPC_E_WRONG_THREAD));
  return CallEntry(nullptr, refusal.ReportError(CLSID_MailClient));
}

HRESULT CMailClient::BoundaryFailure(HRESULT status) {
  m_Cancelled = false;  // the failure is the exception, not a cancel
  SetNativeError(qp::frame::NativeCodeOfStatus(status));
  return ReportLastError();
}
