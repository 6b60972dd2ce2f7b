// The plain logins: POP3 USER and PASS, IMAP4 LOGIN.
#include "client/imap_command_text.h"
#include "client/imap_dialogue.h"
#include "client/login_steps.h"

namespace qp::client {
namespace {

// Passed to SendCommand beside the real command; neither masked text holds a credential.
constexpr char kPassMasked[] = "PASS ******\r\n";
constexpr char kLoginMasked[] = "[seq] LOGIN [user] ******\r\n";
}  // namespace

bool Pop3LoginPlain(BackEndSession& session, const std::string& user, const std::string& password) {
  Reply reply;
  if (!session.SendCommand("USER " + user + "\r\n") || !session.ReadReply(true, nullptr, &reply)) return false;
  // A refused user name ends the login here, before the password is sent.
  if (!Pop3Positive(reply.status)) return session.RefuseReply(reply);
  if (!session.SendCommand("PASS " + password + "\r\n", kPassMasked) || !session.ReadReply(true, nullptr, &reply))
    return false;
  return Pop3Positive(reply.status) || session.RefuseReply(reply);
}

bool ImapLoginPlain(ImapDialogue& imap, const std::string& user, const std::string& password) {
  Reply reply;
  // The tag is needed twice: it opens the LOGIN line, and Read takes it for the reply to that
  // command.
  std::string tag = imap.NextTag();
  // The credentials are command text already (RunLogin).
  std::string line = tag + " LOGIN " + Quoted(user) + " " + Quoted(password) + "\r\n";
  // IMAP4 takes both credentials in a single command, so unlike POP3 there is one reply to judge.
  if (!imap.Session().SendCommand(line, kLoginMasked) || !imap.Read(tag, &reply)) return false;
  return ImapOk(reply.status) || imap.Session().RefuseReply(reply);
}

}  // namespace qp::client
