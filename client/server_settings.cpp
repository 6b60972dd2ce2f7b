/*
 * Copies the connection settings out of the COM server object into plain strings and numbers. Two
 * helpers call a getter through a member pointer and convert its result, and ports left at 0 get
 * their defaults here.
 */
#include "client/server_settings.h"

#include "base/string_convert.h"

namespace qp::client {
namespace {

constexpr LONG kDefaultPort = 110;  // for every protocol, as the settings say
constexpr LONG kDefaultProxyPort = 1080;

std::string Utf8Of(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*get)(BSTR*)) {
  // Starts as null so that SysFreeString, which accepts null, is valid even if the getter stores
  // nothing.
  BSTR value = nullptr;
  (server->*get)(&value);
  std::string text = BstrToString(value, 65001);
  SysFreeString(value);
  return text;
}

LONG LongOf(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*get)(LONG*)) {
  // A getter that stores nothing yields 0, which for the two ports then selects the default.
  LONG value = 0;
  (server->*get)(&value);
  return value;
}

}  // namespace

void ReadServerSettings(IMailServer* server, ServerSettings* s) {
  s->host = Utf8Of(server, &IMailServer::get_Server);
  s->port = LongOf(server, &IMailServer::get_Port);
  if (s->port == 0) s->port = kDefaultPort;
  VARIANT_BOOL tls = VARIANT_FALSE;
  server->get_SSLConnection(&tls);
  s->tls = tls != VARIANT_FALSE;
  // Taken over as it is; ChooseTlsMode turns the automatic value 0 into a real mode.
  s->tlsMode = LongOf(server, &IMailServer::get_SSLType);
  s->proxy.protocol = LongOf(server, &IMailServer::get_ProxyProtocol);
  s->proxy.host = Utf8Of(server, &IMailServer::get_SocksProxyServer);
  s->proxy.port = LongOf(server, &IMailServer::get_SocksProxyPort);
  if (s->proxy.port == 0) s->proxy.port = kDefaultProxyPort;
  s->proxy.user = Utf8Of(server, &IMailServer::get_SocksProxyUser);
  s->proxy.password = Utf8Of(server, &IMailServer::get_SocksProxyPassword);
}

}  // namespace qp::client
