// The proxy handshakes run on a connection that is open to the proxy: they
// ask it to connect to the mail server, after which the connection carries
// the mail dialogue as if it were direct. The owner (the mail client) gives
// the settings and its error record; the handshakes use only the transport.
#pragma once
#include <string>
#include "client/transport.h"
#include "platform/com/types.h"

namespace qp::client {

// MailServer.ProxyProtocol.
enum ProxyProtocol : LONG { kProxySocks4 = 0, kProxySocks5 = 1, kProxyHttp = 2 };

struct ProxySettings {
  LONG protocol = kProxySocks4;
  std::string host;  // the proxy, for the HTTP proxy's reconnect
  int port = 1080;
  std::string user;  // UTF-8
  std::string password;
};

// The owner's error record as the handshakes see it.
class ProxyReport {
 public:
  // A native error number with an optional label ("NTLM"); recorded.
  virtual void SetNativeError(DWORD code, const char* label = nullptr) = 0;
  // The proxy refused: its code as the server code, the description
  // (recorded), and for SOCKS4 the code as the native code as well
  // (nativeCode 0: leave the native code alone).
  virtual void SetProxyRefusal(const std::string& code, DWORD nativeCode, const std::string& description) = 0;
  // A line for the transcript and the log.
  virtual void Record(const std::string& text) = 0;

 protected:
  ~ProxyReport() = default;
};

// Makes the proxy connect to host:port in settings.protocol; false with the
// error record set. A protocol other than 0 to 2 stores 10065.
bool ProxyHandshake(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                    int port);

// The failed transport step's error, or 10060 when it left none.
void StoreTransportError(ProxyReport& report);

}  // namespace qp::client
