// Connection set-up of POP3 and IMAP4: the TCP connection (through the
// proxy when one is set), OnConnected, TLS in the chosen mode, the greeting
// and the login; and the STLS/STARTTLS request.
#include <strings.h>

#include "base/format_string.h"
#include "base/string_convert.h"
#include "client/connect_branches.h"
#include "client/mail_client.h"
#include "client/reply_status.h"
#include "client/tls_connect.h"

using qp::client::Reply;

namespace {

constexpr LONG kDefaultPort = 110;  // for every protocol, as the settings say
constexpr LONG kDefaultProxyPort = 1080;

std::string Utf8Of(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*get)(BSTR*)) {
  BSTR value = nullptr;
  (server->*get)(&value);
  std::string text = BstrToString(value, 65001);
  SysFreeString(value);
  return text;
}

LONG LongOf(IMailServer* server, HRESULT (STDMETHODCALLTYPE IMailServer::*get)(LONG*)) {
  LONG value = 0;
  (server->*get)(&value);
  return value;
}

}  // namespace

bool CMailClient::ConnectMailServer(IMailServer* server) {
  LONG protocol = LongOf(server, &IMailServer::get_Protocol);
  LONG port = LongOf(server, &IMailServer::get_Port);
  if (port == 0) port = kDefaultPort;
  LONG proxyPort = LongOf(server, &IMailServer::get_SocksProxyPort);
  if (proxyPort == 0) proxyPort = kDefaultProxyPort;
  qp::client::TlsClose(*this);
  m_ReceivingDataStream = false;
  m_SendingDataStream = false;
  m_TlsActive = false;
  std::string proxyHost = Utf8Of(server, &IMailServer::get_SocksProxyServer);
  std::string host = Utf8Of(server, &IMailServer::get_Server);

  // Branch point: the proxy handshake follows the connection to the proxy.
  if (!proxyHost.empty()) {
    RecordText(FormatString("Connecting Proxy %s %d\r\n", proxyHost.c_str(), static_cast<int>(proxyPort)));
    if (!SocketConnect(proxyHost.c_str(), proxyPort)) return false;
    if (!qp::client::ConnectProxy(*this, server, host, port)) return false;
  } else {
    RecordText(FormatString("Connecting %s %d\r\n", host.c_str(), static_cast<int>(port)));
    if (!SocketConnect(host.c_str(), port)) return false;
  }
  if (ConnectedCancelled()) return false;

  VARIANT_BOOL tls = VARIANT_FALSE;
  server->get_SSLConnection(&tls);
  if (!tls) return CheckGreeting() && Login();

  // Branch point: TLS at once, or after a clear greeting and STLS/STARTTLS.
  LONG mode = qp::client::ChooseTlsMode(LongOf(server, &IMailServer::get_SSLType), protocol == kProtocolPop3, port);
  if (mode == qp::client::kConnectSsl) {
    if (!qp::client::StartTls(*this, server)) return false;
    m_TlsActive = true;
    return CheckGreeting() && Login();
  }
  if (!CheckGreeting() || !RequestStartTls() || !qp::client::StartTls(*this, server)) return false;
  m_TlsActive = true;
  return Login();
}

bool CMailClient::CheckGreeting() {
  Reply reply;
  if (!ReadReply("*", &reply)) return false;
  m_Greeting = reply.text;
  bool accepted = IsPop3() ? reply.text.rfind('+', 0) == 0 : strcasecmp(reply.status.c_str(), "OK") == 0;
  return accepted || RefuseReply(reply);
}

bool CMailClient::RequestStartTls() {
  Reply reply;
  if (IsPop3()) {
    if (!SendCommand("STLS\r\n") || !ReadReply(nullptr, &reply)) return false;
    if (reply.status.rfind('+', 0) != 0) return RefuseReply(reply);
  } else {
    std::string tag = NextTag();
    if (!SendCommand(tag + " STARTTLS\r\n") || !ReadReply(tag.c_str(), &reply)) return false;
    if (strcasecmp(reply.status.c_str(), "OK") != 0) return RefuseReply(reply);
  }
  // Whatever came before the handshake must never be read as protected data.
  m_Reader.DiscardCarryOver();
  return true;
}
