/*
 * Settles the TLS mode and secures the transport; the filter is set only after a successful
 * handshake, which itself uses the plain socket.
 */
#include "client/tls_connect.h"

namespace qp::client {

LONG ChooseTlsMode(LONG sslType, bool pop3, LONG port) {
  if (sslType != kTlsAutomatic) return sslType;
  LONG plainPort = pop3 ? 110 : 143;
  return port == plainPort ? kConnectTls : kConnectSsl;
}

bool SecureTransport(Transport& transport, TlsChannel& tls, const char* server) {
  transport.DiscardCarried();
  if (!tls._CreateCredentials(server)) return false;
  tls.Activate();
  return true;
}

}  // namespace qp::client
