/*
 * Turns a failed connection or operation into an exit status, and into text that names the server
 * and suggests a remedy. A status is first judged by its number alone: cancelled, then TLS, then
 * network. What remains is kRefused, which ConnectExit and HttpConnectExit take as "not classified
 * yet" and refine from the last command sent or from the error text. No state is kept between
 * calls.
 */
#include "examples/fetch_failure.h"

#include <algorithm>
#include <cctype>

namespace fetch {
namespace {

bool IsTlsStatus(HRESULT hr) {
  unsigned u = static_cast<unsigned>(hr);
  return (u & 0xFFFF0000u) == 0x80090000u || (u & 0xFFFF0000u) == 0x800B0000u;
}

// Each status matched here also passes IsTlsStatus, so the certificate hint goes with exit status
// kTls. A code added from another range would break that pairing.
bool IsCertificateStatus(HRESULT hr) {
  unsigned u = static_cast<unsigned>(hr);
  return u == 0x80090325u || u == 0x80090322u || u == 0x80090327u || u == 0x80090328u || u == 0x80090349u ||
         (u & 0xFFFF0000u) == 0x800B0000u;
}

// Winsock errors (10000-11999) and the time-out, as statuses.
bool IsNetworkStatus(HRESULT hr) {
  // The low half is the error number: 0x8007274D gives 0x274D = 10061, which is in range.
  unsigned u = static_cast<unsigned>(hr);
  unsigned code = u & 0xFFFF;
  return (u & 0xFFFF0000u) == 0x80070000u && ((code >= 10000 && code < 12000) || code == 1460);
}

// Nobody answered at that address at all: no TLS setting would help.
bool NobodyThere(HRESULT hr) {
  unsigned code = static_cast<unsigned>(hr) & 0xFFFF;
  return IsNetworkStatus(hr) && (code == 10061 || code == 11001 || code == 11004 || code == 10051 || code == 10065);
}

std::string Upper(std::string text) {
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The padding lets whole words match at either end: "a1 login bob" becomes " A1 LOGIN BOB " and
// holds LOGIN, while AUTH is not found in AUTHENTICATE. The "\r" form catches a word that ends the
// line. word must be in capitals.
bool HasWord(const std::string& command, const char* word) {
  std::string padded = " " + Upper(command) + " ";
  return padded.find(std::string(" ") + word + " ") != std::string::npos ||
         padded.find(std::string(" ") + word + "\r") != std::string::npos;
}

}  // namespace

// Port 0 means none was given. Only implicit TLS changes the default, so auto and starttls both
// give 110 or 143.
int PortOf(const Options& o) {
  if (o.port) return o.port;
  bool implicit = o.tls == "implicit";
  if (o.protocol == "pop3") return implicit ? 995 : 110;
  return implicit ? 993 : 143;
}

bool AutoMeansImplicit(const Options& o) {
  int port = PortOf(o);
  return o.tls == "auto" && port != 110 && port != 143;
}

std::string Describe(const Options& o) {
  if (IsHttpProtocol(o)) {
    std::string text = ServerName(o) + " (" + o.protocol + ")";
    if (!o.proxyHost.empty())
      text += " through http proxy " + o.proxyHost + ":" + std::to_string(o.proxyPort ? o.proxyPort : 1080);
    return text;
  }
  std::string text = o.server + ":" + std::to_string(PortOf(o)) + " (" + o.protocol + ", TLS " + o.tls;
  if (AutoMeansImplicit(o)) text += ": implicit TLS on this port";
  text += ")";
  if (!o.proxyHost.empty())
    text += " through " + o.proxyType + " proxy " + o.proxyHost + ":" + std::to_string(o.proxyPort ? o.proxyPort : 1080);
  return text;
}

Exit StatusExit(HRESULT hr) {
  // Needs its own test: its number, 0x4C7 = 1223, is outside the network ranges, so it would end
  // as kRefused.
  if (hr == kCancelledStatus) return kCancelled;
  if (IsTlsStatus(hr)) return kTls;
  if (IsNetworkStatus(hr)) return kConnection;
  return kRefused;
}

Exit ConnectExit(HRESULT hr, const std::string& previousCommand) {
  if (Exit exit = StatusExit(hr); exit != kRefused) return exit;
  if (previousCommand.empty()) return kConnection;  // the greeting itself
  if (HasWord(previousCommand, "STLS") || HasWord(previousCommand, "STARTTLS")) return kTls;
  for (const char* login : {"USER", "PASS", "APOP", "LOGIN", "AUTHENTICATE", "AUTH"})
    if (HasWord(previousCommand, login)) return kLogin;
  return kRefused;
}

Exit HttpConnectExit(HRESULT hr, const std::string& text) {
  if (Exit exit = StatusExit(hr); exit != kRefused) return exit;
  // rfind with position 0 is a prefix test, so the text must start with the HTTP status; a 401
  // further on does not count.
  return text.rfind("401 ", 0) == 0 || text.rfind("403 ", 0) == 0 ? kLogin : kRefused;
}

std::vector<std::string> ConnectHints(const Options& o, Exit exit, HRESULT hr, const std::string& seen) {
  std::vector<std::string> hints;
  std::string port = std::to_string(PortOf(o));
  if (IsCertificateStatus(hr))
    hints.push_back("the server's certificate was refused for the name \"" + HostName(o) +
                    "\" asked for; to trust a private CA: qp-certstore add CA.pem");
  if (IsHttpProtocol(o)) return hints;
  // With auto and port 8143 the client starts TLS at once, which a plain-text port can't answer.
  if (AutoMeansImplicit(o) && (exit == kTls || exit == kConnection) && !NobodyThere(hr))
    hints.push_back("--tls auto means implicit TLS on port " + port +
                    " (STLS/STARTTLS only on 110 and 143); for a port that starts in plain text give "
                    "--tls starttls or --tls none");
  bool imapGreeting = seen.find("* OK") != std::string::npos;
  bool popGreeting = seen.find("+OK") != std::string::npos;
  if (exit == kConnection && o.protocol == "pop3" && imapGreeting)
    hints.push_back("the server greets as IMAP4: is " + port + " an IMAP4 port? (--protocol imap4)");
  if (exit == kConnection && o.protocol == "imap4" && popGreeting)
    hints.push_back("the server greets as POP3: is " + port + " a POP3 port? (--protocol pop3)");
  return hints;
}

}  // namespace fetch
