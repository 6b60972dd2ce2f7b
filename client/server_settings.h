// The connection settings one Connect works with, read once from the
// client's server copy at its start (never kept across operations, so a
// host's change through CurrentMailServer applies to the next one). The
// credentials are not among them: the login reads them when it runs, after
// OnConnected and OnSecuring, whose handlers may still set them.
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "client/proxy_handshake.h"

namespace qp::client {

struct ServerSettings {
  std::string host;
  LONG port = 0;  // 110 when the settings say 0, for every protocol
  bool tls = false;
  LONG tlsMode = 0;  // MailServer.SSLType
  ProxySettings proxy;  // proxy.host empty: no proxy
};

void ReadServerSettings(IMailServer* server, ServerSettings* settings);

}  // namespace qp::client
