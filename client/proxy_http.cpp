/*
 * Asks an HTTP proxy for a tunnel with CONNECT and, when the first answer is a 4xx that offers
 * NTLM, repeats the request through an NTLM exchange. Replies are peeked up to the blank line and
 * then consumed exactly, so the connection stays lined up for the next reply or the mail dialogue.
 * Only status 200 counts as success. Failures are left in the report: transport errors as native
 * codes, refusals with the proxy's status and reply head.
 */
#include "client/proxy_http.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/base64.h"
#include "base/format_string.h"
#include "base/header_fields.h"
#include "client/ntlm_exchange.h"
#include "platform/core/win_errors.h"
#include "platform/net/winsock_errors.h"

namespace qp::client {
namespace {

// Nine digits stay within an int: 999999999 is below 2147483647.
constexpr int kMaxStatusDigits = 9;

// The head ends without its blank line, so callers can add an authorization field and must then
// close the request with a final line break.
std::string RequestHead(const char* host, int port) {
  return FormatString(
      "CONNECT %s:%d HTTP/1.1\r\nUser-Agent: Quillpost Obj Client\r\nHost: %s:%d\r\n"
      "Content-Length: 0\r\nProxy-Connection: Keep-Alive\r\n",
      host, port, host, port);
}

bool Send(Transport& transport, ProxyReport& report, const std::string& request, const char* masked = nullptr) {
  if (transport.SocketSend(request.data(), request.size(), true, masked)) return true;
  StoreTransportError(report);
  return false;
}

void Refuse(ProxyReport& report, int status, const std::string& head) {
  // The native code is passed as 0 so that the report leaves its own native code alone; the status
  // still appears in the text.
  report.SetProxyRefusal(FormatString("%d", status), 0,
                         FormatString("Http Proxy: %s\r\nNativeErrorCode:%d\r\n", head.c_str(), status));
}

// The header fields of a reply head (its status line left out).
std::string Fields(const std::string& head) {
  size_t end = head.find("\r\n");
  // The head is stored without its closing blank line, so that is put back for the field parser. A
  // head with only a status line gives just a line break.
  return end == std::string::npos ? std::string("\r\n") : head.substr(end + 2) + "\r\n\r\n";
}

std::string Field(const std::string& fields, const char* name) {
  std::string value;
  GetHeaderField(fields.c_str(), name, value);
  return value;
}

// Every "Proxy-Authenticate" value, each followed by a blank.
std::string Challenges(const std::string& fields, std::string* first) {
  std::string all, value;
  for (int i = 0; GetHeaderField(fields.c_str(), "Proxy-Authenticate", value, nullptr, nullptr, i); ++i) {
    if (i == 0) *first = value;
    // The blank after each value lets ContainsNtlm find a bare "NTLM", which has no text of its
    // own behind it.
    all += value + " ";
  }
  return all;
}

bool AsksToClose(const std::string& fields) {
  std::string value = Field(fields, "Proxy-Connection");
  // Connection is consulted only when Proxy-Connection is missing or empty.
  if (value.empty()) value = Field(fields, "Connection");
  return strncasecmp(value.c_str(), "Close", 5) == 0;
}

bool ContainsNtlm(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text.find("NTLM ") != std::string::npos;
}

// Content-Length as a bounded count; false for a value too large to drain.
bool BodyLength(const std::string& head, size_t* length) {
  *length = 0;
  std::string value = Field(Fields(head), "Content-Length");
  size_t count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    count = count * 10 + size_t(c - '0');
    // Tested after each digit, so the count cannot overflow. A missing field or one without
    // leading digits gives 0 and success.
    if (count > kMaxProxyReplyBody) return false;
  }
  *length = count;
  return true;
}

bool DropBody(Transport& transport, ProxyReport& report, size_t length) {
  char piece[4096];
  while (length > 0) {
    // A body of 10000 bytes is read as 4096, 4096 and 1808, never past its end, where the next
    // reply begins.
    size_t count = length < sizeof piece ? length : sizeof piece;
    if (!transport.RecvExact(piece, count)) {
      StoreTransportError(report);
      return false;
    }
    length -= count;
  }
  return true;
}

// Steps 7 to 10 of the NTLM authentication on the (maybe new) connection.
bool NtlmRounds(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                int port) {
  // One exchange object serves both rounds, because the answer to the challenge belongs to the
  // negotiation it started.
  NtlmExchange exchange(settings.user, settings.password);
  std::string token;
  auto fail = [&] {
    report.SetNativeError(DWORD(exchange.Status()), exchange.StatusLabel());
    return false;
  };
  if (!exchange.Negotiate(&token)) return fail();
  if (!Send(transport, report, RequestHead(host, port) + "Proxy-Authorization: NTLM " + token + "\r\n\r\n")) {
    return false;
  }
  int status = 500;
  std::string head;
  if (!ReadHttpProxyReply(transport, report, &status, &head, true)) return false;
  std::string first;
  Challenges(Fields(head), &first);
  // The first round is expected to be turned down with a challenge; without one there is nothing
  // to answer, so the reply is reported as a refusal.
  if (status < 400 || status > 499 || first.empty()) {
    Refuse(report, status, head);
    return false;
  }
  std::string_view challenge(first);
  // Drops the scheme name in either case, leaving only the challenge text.
  if (challenge.size() >= 4 && strncasecmp(first.c_str(), "NTLM", 4) == 0) challenge.remove_prefix(4);
  std::string trimmed;
  ChallengeOfLine(std::string(" ") + std::string(challenge), &trimmed);
  if (!exchange.Authenticate(trimmed, &token)) return fail();
  if (!Send(transport, report, RequestHead(host, port) + "Proxy-Authorization: NTLM " + token + "\r\n\r\n")) {
    return false;
  }
  if (!ReadHttpProxyReply(transport, report, &status, &head, true)) return false;
  if (status == 200) return true;
  Refuse(report, status, head);
  return false;
}

}  // namespace

// The status is preset to 500 and the head cleared, so a failed read leaves no values from an
// earlier reply. With readBody false the body stays in the connection for the caller.
bool ReadHttpProxyReply(Transport& transport, ProxyReport& report, int* status, std::string* head, bool readBody) {
  head->clear();
  *status = 500;
  std::string peeked;
  if (!transport.PeekUntil("\r\n\r\n", &peeked)) {
    StoreTransportError(report);
    return false;
  }
  head->assign(peeked, 0, peeked.find("\r\n\r\n"));
  // The 4 is the blank line that ends the head. Exactly this much is taken, so body bytes stay
  // unread.
  std::string consumed(head->size() + 4, '\0');
  if (!transport.RecvExact(consumed.data(), consumed.size())) {
    StoreTransportError(report);
    return false;
  }
  size_t blank = head->find(' ');
  if (blank == std::string::npos) {
    report.SetProxyRefusal("500", 0, FormatString("Http Proxy: %s\r\nNativeErrorCode: %d\r\n", head->c_str(), 500));
    return false;
  }
  size_t end = head->find_first_of(" \t\r\n", blank + 1);
  // In "HTTP/1.1 200 OK" the blank is at 8 and the next at 12, which leaves three digits.
  size_t digits = (end == std::string::npos ? head->size() : end) - blank - 1;
  if (end == std::string::npos || digits == 0 || digits > kMaxStatusDigits) {
    report.SetProxyRefusal("500", 0, FormatString("Http Proxy:: %s\r\nNativeErrorCode: %d\r\n", head->c_str(), 500));
    return false;
  }
  *status = std::atoi(head->c_str() + blank + 1);
  if (!readBody) return true;
  size_t length = 0;
  if (!BodyLength(*head, &length)) {
    report.SetNativeError(net::WSAEMSGSIZE);
    return false;
  }
  // An unread body would be taken for the start of the next reply on this connection.
  return DropBody(transport, report, length);
}

bool HttpProxyConnect(Transport& transport, ProxyReport& report, const ProxySettings& settings, const char* host,
                      int port) {
  // The host goes into two request lines.
  if (std::strpbrk(host, "\r\n")) {
    report.SetNativeError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Both must be set; with either one empty the request goes out without authorization and a
  // refusal is final.
  bool credentials = !settings.user.empty() && !settings.password.empty();
  std::string request = RequestHead(host, port);
  std::string masked;
  if (credentials) {
    std::string pair = settings.user + ":" + settings.password;
    char* text = nullptr;
    int length = Base64Encode(reinterpret_cast<const BYTE*>(pair.data()), int(pair.size()), &text, false, 0, nullptr);
    std::memset(pair.data(), 0, pair.size());
    std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    // Built before the real field is added, so it matches the request except for the credentials.
    masked = request + "Proxy-Authorization: Basic ******\r\n\r\n";
    request += "Proxy-Authorization: Basic " + std::string(text ? text : "", size_t(length > 0 ? length : 0)) + "\r\n";
    if (text) std::memset(text, 0, size_t(length));
  }
  // The blank line that ends the request, with or without an authorization field.
  request += "\r\n";
  bool sent = Send(transport, report, request, credentials ? masked.c_str() : nullptr);
  std::memset(request.data(), 0, request.size());
  if (!sent) return false;
  int status = 500;
  std::string head;
  if (!ReadHttpProxyReply(transport, report, &status, &head, true)) return false;
  if (status == 200) return true;
  // Recorded before NTLM is tried, so the refusal is already in the report when one of the checks
  // below gives up.
  Refuse(report, status, head);
  if (!credentials || status < 400 || status > 499) return false;
  std::string fields = Fields(head), first;
  std::string offered = Challenges(fields, &first);
  if (offered.empty()) return false;
  // A proxy that closes after its refusal needs a new connection for the NTLM rounds; otherwise
  // they continue on the current one. The target is the proxy itself, not the mail server.
  if (AsksToClose(fields) && !transport.SocketConnect(settings.host.c_str(), settings.port)) {
    StoreTransportError(report);
    return false;
  }
  if (!ContainsNtlm(offered)) return false;
  return NtlmRounds(transport, report, settings, host, port);
}

}  // namespace qp::client
