#include "client/connect_setup.h"

#include "base/format_string.h"
#include "client/connect_branches.h"
#include "client/tls_connect.h"

namespace qp::client {
namespace {

bool ConnectSocket(BackEndSession& session, const ServerSettings& s) {
  // Branch point: the proxy handshake follows the connection to the proxy.
  if (!s.proxy.host.empty()) {
    session.RecordText(FormatString("Connecting Proxy %s %d\r\n", s.proxy.host.c_str(), s.proxy.port));
    return session.SocketConnect(s.proxy.host.c_str(), s.proxy.port) &&
           ConnectProxy(session, s.proxy, s.host, s.port);
  }
  session.RecordText(FormatString("Connecting %s %d\r\n", s.host.c_str(), static_cast<int>(s.port)));
  return session.SocketConnect(s.host.c_str(), s.port);
}

}  // namespace

bool ConnectLineServer(BackEndSession& session, bool pop3, LineSetUp& steps) {
  ServerSettings s;
  ReadServerSettings(session.Server(), &s);
  TlsClose(session);
  session.SetReceivingDataStream(false);
  session.SetSendingDataStream(false, 0);
  session.SetTlsActive(false);
  if (!ConnectSocket(session, s) || session.ConnectedCancelled()) return false;
  if (!s.tls) return steps.CheckGreeting() && steps.Login();

  // Branch point: TLS at once, or after a clear greeting and STLS/STARTTLS.
  if (ChooseTlsMode(s.tlsMode, pop3, s.port) == kConnectSsl) {
    if (!StartTls(session, s.host)) return false;
    session.SetTlsActive(true);
    return steps.CheckGreeting() && steps.Login();
  }
  if (!steps.CheckGreeting() || !steps.RequestStartTls()) return false;
  // Whatever came before the handshake must never be read as protected data.
  session.Reader().DiscardCarryOver();
  if (!StartTls(session, s.host)) return false;
  session.SetTlsActive(true);
  return steps.Login();
}

}  // namespace qp::client
