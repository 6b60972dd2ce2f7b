// The branch points of the POP3 and IMAP4 set-up into other parts of the
// client: the proxy handshake after the TCP connect (client/proxy_*), the
// TLS handshake (implicit TLS, or after STLS/STARTTLS) and its release
// (client/tls_*).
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

}  // namespace qp::client
