// Small judgements shared by the login mechanisms.
#pragma once

#include <strings.h>

#include <string>

namespace qp::client {

// POP3: a positive reply begins with "+".
inline bool Pop3Positive(const std::string& status) { return status.rfind('+', 0) == 0; }
// IMAP4: the tagged status word is OK (ASCII case ignored).
inline bool ImapOk(const std::string& status) { return strcasecmp(status.c_str(), "OK") == 0; }

}  // namespace qp::client
