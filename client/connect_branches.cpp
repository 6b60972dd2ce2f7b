// Branch points for the proxy, TLS and NTLM parts: each body is the single
// place where that part's entry point is called.
#include "client/connect_branches.h"

#include "base/string_convert.h"
#include "client/mail_client.h"
#include "client/proxy_handshake.h"
#include "client/tls_connect.h"

namespace qp::client {
namespace {

std::string Utf8Of(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*get)(BSTR*)) {
  BSTR value = nullptr;
  (server->*get)(&value);
  std::string text = BstrToString(value, 65001);
  SysFreeString(value);
  return text;
}

}  // namespace

bool ConnectProxy(CMailClient& client, IMailServer* server, const std::string& host, int port) {
  ProxySettings settings;
  server->get_ProxyProtocol(&settings.protocol);
  settings.host = Utf8Of(server, &IMailServer::get_SocksProxyServer);
  LONG proxyPort = 0;
  server->get_SocksProxyPort(&proxyPort);
  settings.port = proxyPort ? proxyPort : 1080;
  settings.user = Utf8Of(server, &IMailServer::get_SocksProxyUser);
  settings.password = Utf8Of(server, &IMailServer::get_SocksProxyPassword);
  return ProxyHandshake(client.m_Transport, client, settings, host.c_str(), port);
}

bool StartTls(CMailClient& client, IMailServer* server) {
  std::string host = Utf8Of(server, &IMailServer::get_Server);
  return SecureTransport(client.m_Transport, client.m_Tls, host.c_str());
}

void TlsClose(CMailClient& client) { client.m_Tls.TlsClose(); }

}  // namespace qp::client
