// Waiting for new mail, the host's side: WaitNewEmail and CancelWaitEmail,
// the start and the end of the server-side wait, and the join of the
// worker. The worker itself is in imap_idle.cpp.
#include <cerrno>
#include <memory>

#include "client/mail_client.h"
#include "client/wait_state.h"
#include "platform/sys/lasterror.h"

using qp::client::WaitState;

namespace {

constexpr DWORD kNotConnected = 10057;
constexpr DWORD kBusy = 170;  // the connection is in use
constexpr int kJoinSliceMillis = 200;

constexpr char kPop3Refusal[] = "Mail Server: -ERR POP3 protocol doesn't support the operation(IDLE)!\r\n";
constexpr char kGraphRefusal[] = "Mail Server: 500 Ms Graph API protocol doesn't support the operation(IDLE)!\r\n";

}  // namespace

HRESULT CMailClient::WaitNewEmail(LONG WaitTimeout, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (!ConnectedGuard()) return ReportLastError();
  TrimConversation();
  switch (Protocol()) {
    case kProtocolPop3:
      SetServerRefusal("-ERR", kPop3Refusal);
      return ReportLastError();
    case kProtocolGraph:
      SetServerRefusal("500", kGraphRefusal);
      return ReportLastError();
    default:
      break;
  }
  // A wait that was ended but not yet freed (its join was cancelled) is
  // over: it is freed before a new one starts.
  if (m_WaitState && m_WaitState->stop) JoinWaitWorker(false);
  if (!m_WaitState) {
    m_OwnerThreadId = std::this_thread::get_id();
    if (!StartNewMailWait()) return ReportLastError();
  }
  std::shared_ptr<WaitState> state = m_WaitState;
  switch (state->WaitAny(WaitTimeout)) {
    case WaitState::Outcome::kNewMail:
      *pVal = VARIANT_TRUE;
      m_MailListValid = false;
      CancelWaitEmail();
      return S_OK;
    case WaitState::Outcome::kTimedOut:
      return S_OK;  // the wait goes on; the next call waits on it again
    case WaitState::Outcome::kWorkerEnded:
    default:
      JoinWaitWorker(false);
      return ReportLastError();
  }
}

HRESULT CMailClient::CancelWaitEmail() {
  EndWait(true);
  return S_OK;
}

bool CMailClient::StartNewMailWait() {
  auto state = std::make_shared<WaitState>();
  if (!state->Valid()) {
    SetNativeError(qp::sys::ErrnoToWin32(errno), "WaitNewEmail");
    return false;
  }
  m_WaitState = state;
  bool started;
  switch (Protocol()) {
    case kProtocolEws:
    case kProtocolWebDav:
      started = FailNoBackEnd("WaitNewEmail");
      break;
    default:
      started = ImapStartIdle(*state);
      break;
  }
  if (!started) m_WaitState.reset();
  return started;
}

bool CMailClient::CancelWaitOnce(bool readReply) {
  std::shared_ptr<WaitState> state = m_WaitState;
  if (!state) return true;
  bool renewing;
  {
    std::lock_guard<std::mutex> hold(m_WaitLock);
    if (state->stop) return true;
    renewing = state->renewing;
    // Decided with stop, so the worker, once it sees stop, knows whether a
    // completion is still to be read.
    state->doneSent = !renewing;
    state->stop = true;
  }
  bool ended = EndNewMailWait(*state, readReply, renewing);
  if (!ended) {
    std::lock_guard<std::mutex> hold(m_WaitLock);
    state->doneSent = false;
  }
  state->Wake();
  return ended;
}

bool CMailClient::EndNewMailWait(WaitState& state, bool readReply, bool renewing) {
  if (!m_Server) {
    SetNativeError(kNotConnected);
    return false;
  }
  switch (Protocol()) {
    case kProtocolEws:
    case kProtocolWebDav:
      return FailNoBackEnd("CancelWaitEmail");
    case kProtocolPop3:
      SetServerRefusal("-ERR", kPop3Refusal);
      return false;
    case kProtocolGraph:
      SetServerRefusal("500", kGraphRefusal);
      return false;
    default:
      return ImapEndIdle(state, readReply, renewing);
  }
}

bool CMailClient::JoinWaitWorker(bool withEvents) {
  std::shared_ptr<WaitState> state = m_WaitState;
  if (!state) return true;
  while (!state->WaitWorkerEnded(kJoinSliceMillis)) {
    if (withEvents && IdleCancelled()) {
      // The state stays (stop set) until a later call sees the worker end.
      SetNativeError(qp::sys::ERROR_CANCELLED);
      return false;
    }
  }
  // Set here, after the worker's end, so no thread writes it while the
  // other reads it.
  if (state->stop) m_Timeout = state->endTimeout;
  m_WaitState.reset();
  return true;
}

bool CMailClient::WaitRunning() { return m_WaitState && !m_WaitState->WorkerEnded(); }

void CMailClient::EndRunningWait() { EndWait(false); }

void CMailClient::EndWait(bool withEvents) {
  m_Waiting = false;
  if (!m_WaitState) return;
  if (!m_WaitState->stop) CancelWaitOnce(false);
  JoinWaitWorker(withEvents);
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
