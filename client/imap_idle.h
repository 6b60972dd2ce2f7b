// Waiting for new mail over IMAP4 IDLE: the IMAP4 back end's wait steps.
// The start (the count, IDLE, then the worker through the session), the
// worker's step and the renewal of a long-silent IDLE, DONE, and the
// worker's read of the completion the host asked for.
//
// While a wait runs the worker owns the reading side of the connection;
// the host only sends DONE (never while the worker renews the IDLE: the
// session's wait lock decides which of the two ends it). The worker blocks
// in one poll on the socket and the wait's wake-up descriptor, so a cancel
// reaches it at once.
#pragma once

#include "client/wait_state.h"

namespace qp::client {

class ImapDialogue;

bool ImapStartIdle(ImapDialogue& imap, WaitState& state);
bool ImapIdleStep(ImapDialogue& imap, WaitState& state);
bool ImapEndIdle(ImapDialogue& imap, WaitState& state, bool readReply, bool renewing);
void ImapFinishIdle(ImapDialogue& imap, WaitState& state);

}  // namespace qp::client
