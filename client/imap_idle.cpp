// Waiting for new mail over IMAP4 IDLE: the start, the worker thread and
// its steps, the renewal of a long-silent IDLE and DONE.
//
// While a wait runs the worker owns the reading side of the connection;
// the host only sends DONE (never while the worker renews the IDLE: the
// wait lock decides which of the two ends it). The worker blocks in one
// poll on the socket and the wait's wake-up descriptor, so a cancel
// reaches it at once.
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "client/idle_lines.h"
#include "client/mail_client.h"
#include "client/mail_listing.h"
#include "client/wait_state.h"
#include "platform/com/activation.h"
#include "platform/sys/lasterror.h"

using qp::client::Reply;
using qp::client::Transport;
using qp::client::WaitState;

namespace {

// Steps that return at once (the HTTP polls) run at most this often.
constexpr int64_t kStepGapMillis = 3000;

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The loop of one wait: a step at once, then one whenever the previous one
// ended at least the gap ago, until the stop flag or a failed step.
void RunWaitLoop(CMailClient& client, WaitState& state) {
  int64_t lastStep = NowMillis() - 600 * 1000;
  for (;;) {
    int64_t since = NowMillis() - lastStep;
    if (!state.stop && since < kStepGapMillis) {
      state.Nap(static_cast<int>(kStepGapMillis - since));
      continue;
    }
    if (state.stop) break;
    if (!client.ImapIdleStep(state)) return;
    lastStep = NowMillis();
  }
  // The host sent DONE: its completion is read here, so the next command
  // does not take it for its own answer.
  bool done;
  {
    std::lock_guard<std::mutex> hold(client.m_WaitLock);
    done = state.doneSent;
  }
  if (done && !state.completionSeen) {
    Reply reply;
    if (client.ReadReply(state.id.c_str(), &reply)) state.completionSeen = true;
  }
}

void WaitNewEmailWorker(std::shared_ptr<CMailClient> client, std::shared_ptr<WaitState> state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  client->m_Waiting = true;
  state->started = static_cast<int64_t>(std::time(nullptr));
  try {
    RunWaitLoop(*client, *state);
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

}  // namespace

bool CMailClient::ImapStartIdle(WaitState& state) {
  LONG count = 0;
  if (!qp::client::ImapGetMailCount(*this, &count)) return false;
  std::string tag = NextTag();
  if (!SendCommand(tag + " IDLE\r\n")) return false;
  Reply reply;
  if (!ReadReplyOrContinuation(tag.c_str(), &reply)) return false;
  if (reply.status != "+") return RefuseReply(reply);
  state.existsCount = count;
  state.id = tag;
  try {
    std::thread(WaitNewEmailWorker, shared_from_this(), m_WaitState).detach();
  } catch (const std::system_error& e) {
    // No worker will read the IDLE's end, so it is ended here.
    ImapEndIdle(state, true, false);
    SetNativeError(qp::sys::ErrnoToWin32(e.code().value()), "WaitNewEmail");
    return false;
  }
  return true;
}

bool CMailClient::ImapIdleStep(WaitState& state) {
  m_TimedOut = false;
  // The long wait is this poll alone; the host's Timeout bounds the rest
  // of a line once it has begun.
  Transport::WaitResult waited = m_Transport.WaitForData(state.wakeFd, m_IdleRenewalMillis);
  if (waited == Transport::WaitResult::kWoken) return true;
  if (waited == Transport::WaitResult::kFailed) {
    SetNativeError(qp::sys::GetLastError());
    return false;
  }
  bool timedOut = waited == Transport::WaitResult::kTimedOut;
  std::string text;
  while (!timedOut && (text.empty() || text.back() != '\n')) {
    if (m_Reader.ReceiveChunk(&text)) continue;
    if (!m_TimedOut) {
      SetNativeError(qp::sys::GetLastError());
      return false;
    }
    timedOut = true;
  }
  if (!text.empty()) {
    qp::client::IdleScan scan = qp::client::ScanIdleLines(text, state.id, &state.existsCount);
    if (scan.newMail) state.SetNewMail();
    if (scan.completed) {
      state.completionSeen = true;
      // The server ended the IDLE by itself: it is started again.
      return state.stop || RenewIdle(state, false);
    }
  }
  return timedOut ? RenewIdle(state, true) : true;
}

bool CMailClient::RenewIdle(WaitState& state, bool endRunning) {
  {
    std::lock_guard<std::mutex> hold(m_WaitLock);
    if (state.stop) return true;  // the host ends it; the loop stops next
    state.renewing = true;
  }
  if (endRunning && !ImapEndIdle(state, true, false)) return false;
  LONG count = 0;
  if (!qp::client::ImapGetMailCount(*this, &count)) return false;
  // Mail that came while no IDLE ran shows in the new count.
  if (count > state.existsCount) state.SetNewMail();
  std::string tag = NextTag();
  if (!SendCommand(tag + " IDLE\r\n")) return false;
  Reply reply;
  if (!ReadReplyOrContinuation(tag.c_str(), &reply)) return false;
  if (reply.status != "+") return RefuseReply(reply);
  state.id = tag;
  state.existsCount = count;
  state.completionSeen = false;
  bool stopped;
  {
    std::lock_guard<std::mutex> hold(m_WaitLock);
    stopped = state.stop;
    state.renewing = false;
  }
  if (!stopped) return true;
  // The host saw the renewal and sent nothing: this IDLE is ended here.
  ImapEndIdle(state, true, false);
  return false;
}

bool CMailClient::ImapEndIdle(WaitState& state, bool readReply, bool renewing) {
  // The worker is renewing: it ends the new IDLE itself when it sees stop.
  if (renewing) return true;
  if (!SendCommand("DONE\r\n")) return false;
  // Timeout takes the end time-out when the wait is freed (JoinWaitWorker).
  if (!readReply) return true;
  Reply reply;
  if (!ReadReply(state.id.c_str(), &reply)) return false;
  state.completionSeen = true;
  // Untagged lines before the completion still count.
  qp::client::IdleScan scan = qp::client::ScanIdleLines(reply.Data(), state.id, &state.existsCount);
  if (scan.newMail) state.SetNewMail();
  if (reply.status != "OK") return RefuseReply(reply);
  return true;
}
