// Waiting for new mail, the host's side: WaitNewEmail and CancelWaitEmail,
// the start and the end of the server-side wait, the worker thread and the
// join of it. The protocol's steps are the back end's wait operations
// (IMAP4: client/imap_idle.cpp); the worker steps the back end that started
// the wait.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "client/mail_client.h"
#include "client/wait_state.h"
#include "platform/com/activation.h"
#include "platform/sys/lasterror.h"

using qp::client::MailBackEnd;
using qp::client::WaitState;

namespace {

constexpr DWORD kNotConnected = 10057;
constexpr int kJoinSliceMillis = 200;
// Steps that return at once (the HTTP polls) run at most this often.
constexpr int64_t kStepGapMillis = 3000;

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The loop of one wait: a step at once, then one whenever the previous one
// ended at least the gap ago, until the stop flag or a failed step.
void RunWaitLoop(MailBackEnd& backEnd, WaitState& state) {
  int64_t lastStep = NowMillis() - 600 * 1000;
  for (;;) {
    int64_t since = NowMillis() - lastStep;
    if (!state.stop && since < kStepGapMillis) {
      state.Nap(static_cast<int>(kStepGapMillis - since));
      continue;
    }
    if (state.stop) break;
    if (!backEnd.WaitStep(state)) return;
    lastStep = NowMillis();
  }
  backEnd.FinishWait(state);
}

}  // namespace

HRESULT CMailClient::WaitNewEmail(LONG WaitTimeout, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (!ConnectedGuard()) return ReportLastError();
  TrimConversation();
  if (!BackEnd().RequireWait()) return ReportLastError();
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
      m_State.mailListValid = false;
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
  m_WaitBackEnd = &BackEnd();
  bool started = m_WaitBackEnd->StartWait(*state);
  if (!started) m_WaitState.reset();
  return started;
}

int CMailClient::StartWaitWorker() {
  try {
    std::thread(WaitWorker, shared_from_this(), m_WaitBackEnd, m_WaitState).detach();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

void CMailClient::WaitWorker(std::shared_ptr<CMailClient> client, MailBackEnd* backEnd,
                             std::shared_ptr<WaitState> state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  client->m_Waiting = true;
  state->started = static_cast<int64_t>(std::time(nullptr));
  try {
    RunWaitLoop(*backEnd, *state);
  } catch (...) {
    // Ends the wait without further effect.
  }
  client->m_Waiting = false;
  state->SetWorkerEnded();
  state.reset();
  CoUninitialize();
  // May be the last share: the client then closes its connection here.
  client.reset();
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
  return BackEnd().EndWait(state, readReply, renewing);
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
