// The TLS steps of the POP3 and IMAP4 set-up: which mode MailServer.SSLType
// means for a port, and bringing the transport under TLS.
#pragma once

#include "client/tls_channel.h"
#include "client/transport.h"
#include "platform/com/types.h"

namespace qp::client {

// MailServer.SSLType.
enum TlsMode : LONG {
  kTlsAutomatic = 0,
  kConnectSsl = 1,  // TLS from the first byte
  kConnectTls = 2,  // greeting in clear, then STLS/STARTTLS
};

// The automatic mode by port: ConnectTLS on the plain ports (110 for POP3,
// 143 for IMAP4), ConnectSSL on any other. An explicit mode stays.
LONG ChooseTlsMode(LONG sslType, bool pop3, LONG port);

// The handshake with server (the name its certificate must carry), then the
// transport's reader and sender go through TLS. Bytes read in clear and
// not yet used (a reply's carry-over, which after STLS/STARTTLS may be
// plaintext injected behind the server's answer) are dropped first, so
// nothing unprotected is ever read as protected. Failures are stored by the
// channel's owner (status and "SSL").
bool SecureTransport(Transport& transport, TlsChannel& tls, const char* server);

}  // namespace qp::client
