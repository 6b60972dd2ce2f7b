// How the example host ends: one exit status per kind of failure, and the
// words that say what failed (host:port, proxy, file, certificate name) and
// what may help.
#pragma once

#include <string>
#include <vector>

#include "QuillpostHost.h"
#include "examples/fetch_options.h"

namespace fetch {

enum Exit {
  kDone = 0,
  kRefused = 1,     // the server refused an operation after the login
  kUsage = 2,       // bad options, an unreadable password file
  kConnection = 3,  // name resolution, connection, proxy, a greeting of another protocol
  kLogin = 4,       // the login was refused
  kTls = 5,         // TLS handshake or certificate
  kLocalWrite = 6,  // the output folder or a saved file
  kCancelled = 130  // Ctrl-C
};

constexpr HRESULT kCancelledStatus = static_cast<HRESULT>(0x800704C7);  // ERROR_CANCELLED

// The port the connection uses, and whether --tls auto means implicit TLS
// there (the component upgrades with STLS/STARTTLS on 110 and 143 only).
int PortOf(const Options& o);
bool AutoMeansImplicit(const Options& o);

// "127.0.0.1:143 (imap4, TLS starttls) through socks5 proxy 127.0.0.1:1080"
std::string Describe(const Options& o);

// A failure by its status alone: cancelled, TLS, network, else kRefused.
Exit StatusExit(HRESULT hr);
// A failed Connect: its exit status, from the status and the last command
// the client sent (empty: none yet, so the greeting failed).
Exit ConnectExit(HRESULT hr, const std::string& previousCommand);
// A failed Connect over HTTP (ews, graph): a refused login by its status.
Exit HttpConnectExit(HRESULT hr, const std::string& text);
// What may help after a failed Connect, one line each; seen is the error
// text and what the server said.
std::vector<std::string> ConnectHints(const Options& o, Exit exit, HRESULT hr, const std::string& seen);

}  // namespace fetch
