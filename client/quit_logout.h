// The polite end of the mail dialogue: POP3 QUIT (which carries out the
// DELE marks), IMAP4 EXPUNGE when a folder is open, then LOGOUT. The socket
// stays open until Close, the next Connect or the client's end.
#pragma once

class CMailClient;

namespace qp::client {

bool QuitImpl(CMailClient& client);
bool LogoutImpl(CMailClient& client);

}  // namespace qp::client
