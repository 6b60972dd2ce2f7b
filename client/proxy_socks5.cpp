/*
 * Opens a connection to the target through a SOCKS5 proxy in up to three exchanges: the method
 * offer, a login when the proxy picks it, and the connect request. Each exchange starts only after
 * the one before it succeeded. Send and receive errors are stored as transport errors, answers
 * that say no as proxy refusals. A host name travels to the proxy unresolved, while a literal
 * address is sent in binary.
 */
#include "client/proxy_socks5.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "base/format_string.h"
#include "platform/core/win_errors.h"

namespace qp::client {
namespace {

// A bound address of type 3 may run to 255 name bytes and the port.
constexpr size_t kReplyBuffer = 5 + 255 + 2;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPassword = 2;
constexpr uint8_t kMethodRefused = 255;

const char* ReplyText(int code) {
  static const char* const kTexts[] = {nullptr,
                                       "General SOCKS server failure.",
                                       "Connection not allowed by ruleset.",
                                       "Network unreachable.",
                                       "Host unreachable.",
                                       "Connection refused.",
                                       "TTL expired.",
                                       "Command not supported.",
                                       "Address type not supported."};
  return code >= 1 && code <= 8 ? kTexts[code] : "Unknown error with socks5 proxy server.";
}

bool Send(Transport& transport, ProxyReport& report, const std::string& bytes) {
  if (transport.SocketSend(bytes.data(), bytes.size(), false)) return true;
  StoreTransportError(report);
  return false;
}

bool Receive(Transport& transport, ProxyReport& report, char* buffer, size_t count) {
  if (transport.RecvExact(buffer, count)) return true;
  StoreTransportError(report);
  return false;
}

void Refuse(ProxyReport& report, int code, const char* text) {
  report.SetProxyRefusal(FormatString("%d", code), 0,
                         FormatString("Socks5 Proxy: %s\r\nNativeErrorCode: %d\r\n", text, code));
}

// RFC 1929 sub-negotiation.
bool Login(Transport& transport, ProxyReport& report, const ProxySettings& settings) {
  std::string request(1, '\1');
  // One length byte precedes each field. Socks5Connect has already held both to 255 bytes, so the
  // cast loses nothing.
  request += static_cast<char>(settings.user.size());
  request += settings.user;
  request += static_cast<char>(settings.password.size());
  request += settings.password;
  bool sent = Send(transport, report, request);
  std::memset(request.data(), 0, request.size());
  char reply[2];
  if (!sent || !Receive(transport, report, reply, sizeof reply)) return false;
  if (reply[1] == 0) return true;
  // The status is reported as a signed byte, so 0xFF appears as -1.
  int status = static_cast<signed char>(reply[1]);
  Refuse(report, status, "Bad Username/Password.");
  return false;
}

bool Authenticate(Transport& transport, ProxyReport& report, const ProxySettings& settings) {
  // Login is offered only when both user and password are set; one alone counts as none.
  bool credentials = !settings.user.empty() && !settings.password.empty();
  // The explicit lengths keep the zero bytes, at which a plain C string would end. With
  // credentials the offer is version 5, two methods, 0 and 2; without them it is version 5, one
  // method, 0.
  std::string offer = credentials ? std::string("\5\2\0\2", 4) : std::string("\5\1\0", 3);
  char reply[2];
  if (!Send(transport, report, offer) || !Receive(transport, report, reply, sizeof reply)) return false;
  uint8_t method = static_cast<uint8_t>(reply[1]);
  if (method == kMethodRefused) {
    Refuse(report, 255, "None of the authentication method was accepted by socks5 proxy server.");
    return false;
  }
  if (method != kMethodUserPassword) return true;
  // The proxy may pick the login method though it was not offered; with nothing to send, that
  // counts as a refusal.
  if (!credentials) {
    Refuse(report, 2, "User authentication is required by socks5 proxy server.");
    return false;
  }
  return Login(transport, report, settings);
}

// Address type and address: a literal as its bytes, a name for the proxy
// to resolve.
std::string TargetAddress(const char* host) {
  addrinfo hints{};
  // With this flag getaddrinfo only parses, so a name fails here without any lookup and falls
  // through to type 3.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string out;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    if (found->ai_family == AF_INET) {
      out = '\1';
      out.append(reinterpret_cast<const char*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr), 4);
    } else if (found->ai_family == AF_INET6) {
      out = '\4';
      out.append(reinterpret_cast<const char*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr), 16);
    }
    freeaddrinfo(found);
  }
  if (out.empty()) {
    out = '\3';
    // Socks5Connect has limited the name to 113 bytes, so its length fits one byte: "a.example"
    // gives 3, 9 and the nine characters.
    out += static_cast<char>(std::strlen(host));
    out += host;
  }
  return out;
}

// The rest of a successful reply after its first 5 bytes.
size_t RestOfReply(const char* head) {
  // The 5 bytes already read include one byte of the address field. IPv4 leaves 3 address bytes
  // and 2 of port, IPv6 leaves 15 and 2. For a name that byte is its length, so a length of 10
  // leaves 12.
  switch (head[3]) {
    case 1: return 5;
    case 4: return 17;
    case 3: return static_cast<uint8_t>(head[4]) + 2;
    default: return 0;
  }
}

}  // namespace

bool Socks5Connect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                   int port) {
  // Lengths the messages cannot carry are refused before anything is sent.
  if (std::strlen(host) > kSocks5MaxHostName || settings.user.size() > kSocks5MaxCredential ||
      settings.password.size() > kSocks5MaxCredential) {
    report.SetNativeError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!Authenticate(transport, report, settings)) return false;
  std::string request("\5\1\0", 3);
  request += TargetAddress(host);
  request += static_cast<char>((port >> 8) & 0xFF);
  request += static_cast<char>(port & 0xFF);
  if (!Send(transport, report, request)) return false;
  char reply[kReplyBuffer];
  if (!Receive(transport, report, reply, 5)) return false;
  int code = static_cast<uint8_t>(reply[1]);
  if (code != 0) {
    Refuse(report, code, ReplyText(code));
    return false;
  }
  size_t rest = RestOfReply(reply);
  // The bound address is not used, but it must be taken off the transport, or its bytes would be
  // read as the target server's first data.
  if (rest && !Receive(transport, report, reply + 5, rest)) return false;
  report.Record("Socks5 proxy server connected target server successfully.\r\n");
  return true;
}

}  // namespace qp::client
