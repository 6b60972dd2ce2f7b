/*
 * Ends a POP3 or IMAP session with the protocol's own command, and asks about a cancel only after
 * the server has agreed.
 */
#include "client/quit_logout.h"

#include "client/imap_dialogue.h"
#include "client/message_ops.h"

namespace qp::client {

bool Pop3Quit(BackEndSession& session) {
  if (!session.SendCommand("QUIT\r\n")) return false;
  Reply reply;
  if (!session.ReadReply(true, nullptr, &reply)) return false;
  // An empty status has no first character to compare, so it is tested first and counts as a
  // refusal.
  if (reply.status.empty() || reply.status[0] != '+') return session.RefuseReply(reply);
  return !session.QuitCancelled();
}

bool ImapQuit(ImapDialogue& imap) {
  const SessionState& state = imap.State();
  // When the expunge fails, LOGOUT is not sent.
  if ((!state.mailList.empty() || state.folderSelected) && !ImapExpunge(imap)) return false;
  return ImapLogout(imap);
}

bool ImapLogout(ImapDialogue& imap) {
  Reply reply;
  std::string tag = imap.NextTag();
  return imap.RunOk(tag, "LOGOUT", &reply) && !imap.Session().QuitCancelled();
}

}  // namespace qp::client
