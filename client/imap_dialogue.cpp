/*
 * Pairs commands with replies by tag: a command goes out under a tag and the reply is then read
 * for that same tag.
 */
#include "client/imap_dialogue.h"

#include "client/command_tag.h"
#include "client/login_steps.h"

namespace qp::client {

std::string ImapDialogue::NextTag() { return ImapTagText(NextImapTag(tags_)); }

bool ImapDialogue::Read(const std::string& tag, Reply* reply) { return session_.ReadReply(false, tag.c_str(), reply); }

bool ImapDialogue::ReadOrContinuation(const std::string& tag, Reply* reply) {
  return session_.ReadReplyOrContinuation(false, tag.c_str(), reply);
}

bool ImapDialogue::Run(const std::string& command, Reply* reply) {
  std::string tag = NextTag();
  // True means that a reply was read, whatever its status; judging it is left to the caller. A
  // failed send reads nothing.
  return session_.SendCommand(tag + " " + command + "\r\n") && Read(tag, reply);
}

bool ImapDialogue::RunOk(const std::string& tag, const std::string& command, Reply* reply) {
  if (!session_.SendCommand(tag + " " + command + "\r\n") || !Read(tag, reply)) return false;
  return ImapOk(reply->status) || session_.RefuseReply(*reply);
}

bool ImapDialogue::RunOk(const std::string& command, Reply* reply, std::string* tagOut) {
  std::string tag = NextTag();
  // Set before sending, so the caller has the tag even when the command fails.
  if (tagOut) *tagOut = tag;
  return RunOk(tag, command, reply);
}

}  // namespace qp::client
