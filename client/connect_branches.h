// The branch points of the POP3 and IMAP4 set-up that belong to other
// parts of the client: the proxy handshake after the TCP connect, the TLS
// handshake (implicit TLS, or after STLS/STARTTLS) and its release, and the
// NTLM login. Until a part is built, asking for it fails with error 50
// ("not supported") and a label naming it, so no connection ever goes on
// unprotected or unauthenticated by mistake.
#pragma once

#include <string>

#include "QuillpostObj.h"

class CMailClient;

namespace qp::client {

// The connection to the proxy is up; makes the proxy connect to host:port.
bool ConnectProxy(CMailClient& client, IMailServer* server, const std::string& host, int port);
// Fires OnSecuring, acquires the TLS credentials and runs the handshake on
// the client's connection; the caller sets m_TlsActive afterwards.
bool StartTls(CMailClient& client, IMailServer* server);
// Releases every TLS state of the client; nothing to do without one.
void TlsClose(CMailClient& client);
// The NTLM login (AUTH NTLM, AUTHENTICATE NTLM).
bool LoginNtlm(CMailClient& client, const std::string& user, const std::string& password);

}  // namespace qp::client
