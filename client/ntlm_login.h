// The NTLM login of POP3 (AUTH, then AUTH NTLM) and IMAP4 (AUTHENTICATE
// NTLM): exactly two NTLM steps, each token sent as one base64 line. The
// dialogue runs over the owner's command and reply steps (LoginChannel),
// so the same code serves the plain and the TLS connection.
#pragma once
#include <string>
#include "client/reply_reader.h"
#include "platform/com/types.h"

namespace qp::client {

class LoginChannel {
 public:
  // Sends one command line (kept as the previous command, recorded).
  virtual bool SendCommand(const std::string& line) = 0;
  // One reply: tag null reads a single line, else up to the tagged line.
  virtual bool ReadReply(const char* tag, Reply* reply) = 0;
  // Records the server's refusal of reply; returns false.
  virtual bool RefuseReply(const Reply& reply) = 0;
  virtual void SetNativeError(DWORD code, const char* label) = 0;
  // The reader the replies come from (its carried-over bytes are the
  // start of the POP3 mechanism list).
  virtual ReplyReader& Reader() = 0;

 protected:
  ~LoginChannel() = default;
};

// tag: the IMAP4 tag taken for the login (the caller advances its counter
// for POP3 as well). The user setting may carry a domain ("DOM\\user",
// "DOM/user", "user@dom").
bool NtlmLogin(LoginChannel& channel, bool pop3, const std::string& tag, const std::string& user,
               const std::string& password);

}  // namespace qp::client
