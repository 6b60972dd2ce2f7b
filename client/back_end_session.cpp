/*
 * Turns a refused reply or a public folder request into an entry of the error record. Both
 * functions return false so callers can return their result directly.
 */
#include "client/back_end_session.h"

#include "client/mail_back_end.h"

namespace qp::client {

bool BackEndSession::RefuseReply(const Reply& reply) {
  SetServerRefusal(reply.status.c_str(), "Mail Server: " + reply.text);
  return false;
}

bool RefusePublicFolders(BackEndSession& session) {
  session.SetServerRefusal(
      "-ERR", "Mail Server: 500 POP3/IMAP4/WebDAV protocol doesn't support the operation(Public Folders)!\r\n");
  return false;
}

}  // namespace qp::client
