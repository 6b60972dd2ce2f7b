// The polite end of the mail dialogue: POP3 QUIT (which carries out the
// DELE marks), IMAP4 EXPUNGE when a folder is open, then LOGOUT. The socket
// stays open until Close, the next Connect or the client's end. A cancel
// in OnQuit fails the method although the server has ended.
#pragma once

#include "client/back_end_session.h"

namespace qp::client {

class ImapDialogue;

bool Pop3Quit(BackEndSession& session);
bool ImapQuit(ImapDialogue& imap);
bool ImapLogout(ImapDialogue& imap);

}  // namespace qp::client
