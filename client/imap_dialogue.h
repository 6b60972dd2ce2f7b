// The IMAP4 dialogue over a back end's session: tagged commands and their
// replies. The tag counter is the client's and lives as long as it does
// (across Close, Connect and ReConnect); the dialogue only advances it.
#pragma once

#include <string>

#include "client/back_end_session.h"
#include "client/imap_folders.h"

namespace qp::client {

class ImapDialogue final : public ImapCommands {
 public:
  ImapDialogue(BackEndSession& session, LONG& tagCounter) : session_(session), tags_(tagCounter) {}

  BackEndSession& Session() { return session_; }
  SessionState& State() { return session_.State(); }
  // The next tag ("A0001" ...).
  std::string NextTag();
  // The reply up to the tagged line (or a "+" continuation).
  bool Read(const std::string& tag, Reply* reply);
  bool ReadOrContinuation(const std::string& tag, Reply* reply);
  // "<new tag> <command>\r\n" stored as the previous command and sent
  // whole, the reply read up to the tag.
  bool Run(const std::string& command, Reply* reply) override;
  // As Run with the tag given; "OK" required (else the server's refusal).
  bool RunOk(const std::string& tag, const std::string& command, Reply* reply);
  bool RunOk(const std::string& command, Reply* reply, std::string* tagOut = nullptr);

 private:
  BackEndSession& session_;
  LONG& tags_;
};

}  // namespace qp::client
