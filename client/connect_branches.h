// The branch points of the POP3 and IMAP4 set-up into other parts of the
// client: the proxy handshake after the TCP connect (client/proxy_*), the
// TLS handshake (implicit TLS, or after STLS/STARTTLS) and its release
// (client/tls_*).
#pragma once

#include <string>

#include "client/back_end_session.h"

namespace qp::client {

// The connection to the proxy is up; makes the proxy connect to host:port.
bool ConnectProxy(BackEndSession& session, const ProxySettings& proxy, const std::string& host, int port);
// Runs the TLS handshake with host on the session's connection; the caller
// marks the session's TLS active afterwards.
bool StartTls(BackEndSession& session, const std::string& host);
// Releases every TLS state of the session; nothing to do without one.
void TlsClose(BackEndSession& session);

}  // namespace qp::client
