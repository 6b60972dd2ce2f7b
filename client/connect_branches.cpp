// Branch points for the proxy, TLS and NTLM parts: each body is the single
// place where that part's entry point is called.
#include "client/connect_branches.h"

#include "client/mail_client.h"

namespace qp::client {
namespace {

constexpr DWORD kNotSupported = 50;

bool NotBuilt(CMailClient& client, const char* label) {
  client.SetNativeError(kNotSupported, label);
  return false;
}

}  // namespace

bool ConnectProxy(CMailClient& client, IMailServer*, const std::string&, int) {
  return NotBuilt(client, "Proxy");
}

bool StartTls(CMailClient& client, IMailServer*) { return NotBuilt(client, "SSL"); }

void TlsClose(CMailClient&) {}

bool LoginNtlm(CMailClient& client, const std::string&, const std::string&) {
  return NotBuilt(client, "NTLM");
}

}  // namespace qp::client
