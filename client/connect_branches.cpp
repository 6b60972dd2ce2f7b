// Branch points for the proxy, TLS and NTLM parts: each body is the single
// place where that part's entry point is called.
#include "client/connect_branches.h"

#include "client/tls_connect.h"

namespace qp::client {

bool ConnectProxy(BackEndSession& session, const ProxySettings& proxy, const std::string& host, int port) {
  return ProxyHandshake(session.Line(), session.ProxyReporter(), proxy, host.c_str(), port);
}

bool StartTls(BackEndSession& session, const std::string& host) {
  return SecureTransport(session.Line(), session.Tls(), host.c_str());
}

void TlsClose(BackEndSession& session) { session.Tls().TlsClose(); }

}  // namespace qp::client
