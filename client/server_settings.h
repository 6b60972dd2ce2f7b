// The settings one operation works with, read once from the client's
// server copy at its start (never kept across operations, so a host's
// change through CurrentMailServer applies to the next one).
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
  LONG authType = 0;
  // Owned copies of the credentials as the host set them (checked for CR,
  // LF and NUL before they reach a command line).
  BSTR user = nullptr;
  BSTR password = nullptr;
  ProxySettings proxy;  // proxy.host empty: no proxy

  ServerSettings() = default;
  ~ServerSettings();
  ServerSettings(const ServerSettings&) = delete;
  ServerSettings& operator=(const ServerSettings&) = delete;
};

void ReadServerSettings(IMailServer* server, ServerSettings* settings);

}  // namespace qp::client
