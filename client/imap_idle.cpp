#include "client/imap_idle.h"

#include <string>

#include "client/idle_lines.h"
#include "client/imap_dialogue.h"
#include "client/mail_listing.h"
#include "client/reply_reader.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// IDLE after the count is known; the reply must be its continuation.
bool SendIdle(ImapDialogue& imap, std::string* tag) {
  *tag = imap.NextTag();
  if (!imap.Session().SendCommand(*tag + " IDLE\r\n")) return false;
  Reply reply;
  if (!imap.ReadOrContinuation(*tag, &reply)) return false;
  return reply.status == "+" || imap.Session().RefuseReply(reply);
}

// Ends the running IDLE (when endRunning), reads the count again and
// starts a new IDLE; true goes on, false ends the worker.
bool RenewIdle(ImapDialogue& imap, WaitState& state, bool endRunning) {
  std::mutex& lock = imap.Session().WaitLock();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (state.stop) return true;  // the host ends it; the loop stops next
    state.renewing = true;
  }
  if (endRunning && !ImapEndIdle(imap, state, true, false)) return false;
  LONG count = 0;
  if (!ImapGetMailCount(imap, &count)) return false;
  // Mail that came while no IDLE ran shows in the new count.
  if (count > state.existsCount) state.SetNewMail();
  std::string tag;
  if (!SendIdle(imap, &tag)) return false;
  state.id = tag;
  state.existsCount = count;
  state.completionSeen = false;
  bool stopped;
  {
    std::lock_guard<std::mutex> hold(lock);
    stopped = state.stop;
    state.renewing = false;
  }
  if (!stopped) return true;
  // The host saw the renewal and sent nothing: this IDLE is ended here.
  ImapEndIdle(imap, state, true, false);
  return false;
}

}  // namespace

bool ImapStartIdle(ImapDialogue& imap, WaitState& state) {
  LONG count = 0;
  if (!ImapGetMailCount(imap, &count)) return false;
  std::string tag;
  if (!SendIdle(imap, &tag)) return false;
  state.existsCount = count;
  state.id = tag;
  if (int error = imap.Session().StartWaitWorker()) {
    // No worker will read the IDLE's end, so it is ended here.
    ImapEndIdle(imap, state, true, false);
    imap.Session().SetNativeError(sys::ErrnoToWin32(error), "WaitNewEmail");
    return false;
  }
  return true;
}

bool ImapIdleStep(ImapDialogue& imap, WaitState& state) {
  BackEndSession& session = imap.Session();
  session.ClearTimedOut();
  // The long wait is this poll alone; the host's Timeout bounds the rest
  // of a line once it has begun.
  Transport::WaitResult waited = session.Line().WaitForData(state.wakeFd, session.WaitRenewalMillis());
  if (waited == Transport::WaitResult::kWoken) return true;
  if (waited == Transport::WaitResult::kFailed) {
    session.SetNativeError(sys::GetLastError());
    return false;
  }
  bool timedOut = waited == Transport::WaitResult::kTimedOut;
  std::string text;
  std::string chunk;
  while (!timedOut && (text.empty() || text.back() != '\n')) {
    // The host ends the wait: what is left of the line is not read here.
    if (state.stop) return true;
    if (session.Reader().ReceiveChunk(&chunk)) {
      text += chunk;
      // A server that never ends its line is not held in memory for ever.
      if (text.size() <= ReplyLimit()) continue;
      session.SetNativeError(net::WSAEMSGSIZE);
      return false;
    }
    if (!session.TimedOut()) {
      session.SetNativeError(sys::GetLastError());
      return false;
    }
    timedOut = true;
  }
  // Only whole lines count; the start of one the time-out cut is dropped.
  text.resize(text.rfind('\n') + 1);
  if (!text.empty()) {
    IdleScan scan = ScanIdleLines(text, state.id, &state.existsCount);
    if (scan.newMail) state.SetNewMail();
    if (scan.completed) {
      state.completionSeen = true;
      // The server ended the IDLE by itself: it is started again.
      return state.stop || RenewIdle(imap, state, false);
    }
  }
  return timedOut ? RenewIdle(imap, state, true) : true;
}

bool ImapEndIdle(ImapDialogue& imap, WaitState& state, bool readReply, bool renewing) {
  // The worker is renewing: it ends the new IDLE itself when it sees stop.
  if (renewing) return true;
  if (!imap.Session().SendCommand("DONE\r\n")) return false;
  // Timeout takes the end time-out when the wait is freed (JoinWaitWorker).
  if (!readReply) return true;
  Reply reply;
  if (!imap.Read(state.id, &reply)) return false;
  state.completionSeen = true;
  // Untagged lines before the completion still count.
  IdleScan scan = ScanIdleLines(reply.Data(), state.id, &state.existsCount);
  if (scan.newMail) state.SetNewMail();
  if (reply.status != "OK") return imap.Session().RefuseReply(reply);
  return true;
}

void ImapFinishIdle(ImapDialogue& imap, WaitState& state) {
  // The host sent DONE: its completion is read here, so the next command
  // does not take it for its own answer.
  bool done;
  {
    std::lock_guard<std::mutex> hold(imap.Session().WaitLock());
    done = state.doneSent;
  }
  if (done && !state.completionSeen) {
    Reply reply;
    if (imap.Read(state.id, &reply)) state.completionSeen = true;
  }
}

}  // namespace qp::client
