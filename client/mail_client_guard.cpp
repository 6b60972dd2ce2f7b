// The checks every connection operation runs before its work.
#include "client/mail_client.h"
#include "client/wait_state.h"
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
