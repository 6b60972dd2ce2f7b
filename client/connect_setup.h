// The set-up every line protocol (POP3, IMAP4) runs at Connect: the TCP
// connection (through the proxy when one is set), OnConnected, TLS in the
// chosen mode, the greeting and the login. The steps that differ are the
// protocol's own.
#pragma once

#include "client/back_end_session.h"
#include "client/server_settings.h"

namespace qp::client {

class LineSetUp {
 public:
  // Reads the greeting; a refusal is the server's.
  virtual bool CheckGreeting() = 0;
  // STLS or STARTTLS, accepted.
  virtual bool RequestStartTls() = 0;
  virtual bool Login() = 0;

 protected:
  ~LineSetUp() = default;
};

// Reads the session's settings once for the whole set-up. pop3 picks the
// plain port of the automatic TLS mode (110, else 143).
bool ConnectLineServer(BackEndSession& session, bool pop3, LineSetUp& steps);

}  // namespace qp::client
