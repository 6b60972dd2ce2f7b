/*
 * Opens a connection to the target through a SOCKS4 proxy with one request out and one 8-byte
 * reply back. The target name is resolved here first, because the request has room only for four
 * address bytes. Failures of the resolver or the transport go to the report as system errors, a
 * refusal by the proxy as its own code with a text.
 */
#include "client/proxy_socks4.h"

#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "base/format_string.h"
#include "platform/core/win_errors.h"
#include "platform/net/resolve.h"
#include "platform/net/winsock_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {

// Eight fixed bytes, 291 of user id and the closing NUL make exactly 300.
constexpr size_t kRequestBuffer = 300;
constexpr size_t kReplySize = 8;
constexpr uint8_t kGranted = 90;

// Null for a code without its own text; the caller then reports it as unknown.
const char* RefusalText(int code) {
  switch (code) {
    case 91: return "Socks4 Proxy: Request rejected or failed.";
    case 92: return "Socks4 Proxy: Request rejected becasue SOCKS server cannot connect to identd on the client.";
    case 93: return "Socks4 Proxy: Request rejected because the client program and identd report different user-ids.";
    default: return nullptr;
  }
}

// The first IPv4 address of host; false with the error stored.
bool FirstIpv4(ProxyReport& report, const char* host, int port, sockaddr_in* out) {
  std::vector<net::Address> addresses;
  if (!net::Resolve(host, port, &addresses)) {
    StoreTransportError(report);
    return false;
  }
  // Other address families are passed over; a host that resolves without any IPv4 address ends as
  // host not found.
  for (const auto& address : addresses) {
    if (address.family == AF_INET) {
      std::memcpy(out, &address.storage, sizeof *out);
      return true;
    }
  }
  report.SetNativeError(net::WSAHOST_NOT_FOUND);
  return false;
}

}  // namespace

bool Socks4Connect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                   int port) {
  // A longer id cannot be carried by the request; refused before anything
  // is resolved or sent.
  if (settings.user.size() > kSocks4MaxUserId) {
    report.SetNativeError(ERROR_INVALID_PARAMETER);
    return false;
  }
  sockaddr_in target{};
  if (!FirstIpv4(report, host, port, &target)) return false;
  char request[kRequestBuffer] = {};
  request[0] = 4;
  request[1] = 1;
  // The port goes high byte first: 995 is 0x03E3, sent as 3 and 227.
  request[2] = static_cast<char>((port >> 8) & 0xFF);
  request[3] = static_cast<char>(port & 0xFF);
  std::memcpy(request + 4, &target.sin_addr, 4);
  std::memcpy(request + 8, settings.user.data(), settings.user.size());
  // The extra byte is the NUL that ends the user id, already there from the zeroed buffer; an
  // empty id makes 9 bytes.
  size_t length = 8 + settings.user.size() + 1;
  if (!transport.SocketSend(request, length, false)) {
    StoreTransportError(report);
    return false;
  }
  char reply[kReplySize];
  if (!transport.RecvExact(reply, sizeof reply)) {
    StoreTransportError(report);
    return false;
  }
  int code = static_cast<uint8_t>(reply[1]);
  if (code == kGranted) {
    report.Record("Socks4 proxy server connected target server successfully.\r\n");
    return true;
  }
  const char* text = RefusalText(code);
  std::string description =
      text ? FormatString("%s\r\nNativeErrorCode: %d\r\n", text, code)
           : FormatString("%s\r\nNativeErrorCode: %d \r\n", "Socks4 Proxy: Unknown error with socks4 proxy server.",
                          code);
  report.SetProxyRefusal(FormatString("%d", code), DWORD(code), description);
  return false;
}

}  // namespace qp::client
