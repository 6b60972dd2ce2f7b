// The logins after the greeting: each mechanism of MailServer.AuthType in
// its POP3 and its IMAP4 form, and the steps they share.
#pragma once

#include <strings.h>

#include <string>

#include "client/back_end_session.h"

namespace qp::client {

class ImapDialogue;

// POP3: a positive reply begins with "+".
inline bool Pop3Positive(const std::string& status) { return status.rfind('+', 0) == 0; }
// IMAP4: the tagged status word is OK (ASCII case ignored).
inline bool ImapOk(const std::string& status) { return strcasecmp(status.c_str(), "OK") == 0; }

// A protocol's forms of the mechanisms.
class LoginMechanisms {
 public:
  virtual bool LoginPlain(const std::string& user, const std::string& password) = 0;
  virtual bool LoginCramMd5(const std::string& user, const std::string& password) = 0;
  virtual bool LoginNtlm(const std::string& user, const std::string& password) = 0;
  virtual bool LoginXOAuth2(const std::string& user, const std::string& password) = 0;

 protected:
  ~LoginMechanisms() = default;
};

// Reads AuthType, User and Password from the server copy as it is now,
// checks the credentials, runs the mechanism and fires OnAuthorized.
bool RunLogin(BackEndSession& session, LoginMechanisms& mechanisms);

bool Pop3LoginPlain(BackEndSession& session, const std::string& user, const std::string& password);
bool ImapLoginPlain(ImapDialogue& imap, const std::string& user, const std::string& password);
// APOP with the timestamp of the greeting.
bool Pop3LoginApop(BackEndSession& session, const std::string& greeting, const std::string& user,
                   const std::string& password);
bool ImapLoginCramMd5(ImapDialogue& imap, const std::string& user, const std::string& password);
// The POP3 form takes a tag from the client's counter too, as it always has.
bool Pop3LoginNtlm(BackEndSession& session, LONG& tagCounter, const std::string& user, const std::string& password);
bool ImapLoginNtlm(ImapDialogue& imap, const std::string& user, const std::string& password);
bool Pop3LoginXOAuth2(BackEndSession& session, const std::string& user, const std::string& password);
bool ImapLoginXOAuth2(ImapDialogue& imap, const std::string& user, const std::string& password);
// LIST "" "": the hierarchy delimiter into the session's state.
bool ImapQueryDelimiter(ImapDialogue& imap);

}  // namespace qp::client
