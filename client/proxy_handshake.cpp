/*
 * Sends a proxy connection to the handshake for its configured protocol and gives the handshakes
 * one way to record a failed transport step.
 */
#include "client/proxy_handshake.h"

#include "client/proxy_http.h"
#include "client/proxy_socks4.h"
#include "client/proxy_socks5.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {
constexpr DWORD kHostUnreachable = 10065;
}  // namespace

bool ProxyHandshake(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                    int port) {
  switch (settings.protocol) {
    case kProxySocks4: return Socks4Connect(transport, report, settings, host, port);
    case kProxySocks5: return Socks5Connect(transport, report, settings, host, port);
    case kProxyHttp: return HttpProxyConnect(transport, report, settings, host, port);
    default:
      // Nothing has been sent at this point, so the connection is untouched.
      report.SetNativeError(kHostUnreachable);
      return false;
  }
}

void StoreTransportError(ProxyReport& report) {
  // Must run right after the failed step, before another call can replace the last error.
  DWORD code = sys::GetLastError();
  report.SetNativeError(code ? code : net::WSAETIMEDOUT);
}

}  // namespace qp::client
