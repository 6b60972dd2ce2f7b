// The example host's command line. The password or access token is never an
// argument (other users see arguments): it comes from a file or from a
// prompt.
#pragma once

#include <string>

namespace fetch {

struct Options {
  std::string server;
  int port = 0;  // 0: the protocol's usual port for the TLS mode
  std::string user;
  std::string passwordFile;
  std::string protocol = "imap4";  // pop3 | imap4 | ews | graph
  // ews: the service URL; graph: the mailbox's base URL (empty: Microsoft's
  // endpoint for --user).
  std::string url;
  std::string tokenFile;  // ews and graph: an OAuth access token instead of a password
  std::string tls = "auto";        // none | auto | implicit | starttls
  std::string proxyType;           // socks4 | socks5 | http, empty: no proxy
  std::string proxyHost;
  int proxyPort = 0;
  std::string proxyUser;
  std::string proxyPasswordFile;
  std::string outDir = ".";
  bool newOnly = false;
  std::string uidFile;  // default: <outDir>/fetch_mail.uids
  int timeout = 60;
  std::string logFile;  // the component's protocol log (credentials masked)
  bool verbose = false;  // the protocol log on standard error
};

enum class Asked { kRun, kHelp, kVersion };

// Exchange Web Services and Microsoft Graph go over HTTP to a URL.
inline bool IsHttpProtocol(const Options& o) { return o.protocol == "ews" || o.protocol == "graph"; }
// What names the server in messages and file names: --server, or the URL.
std::string ServerName(const Options& o);
// The host (and port) alone, for file names.
std::string HostName(const Options& o);

// False with the reason in *error; *asked says whether to run, or only to
// show the usage or the version.
bool ParseOptions(int argc, char** argv, Options* options, Asked* asked, std::string* error);
const char* Usage();

// The first line of a file, or a line read from the terminal without echo.
bool ReadSecret(const std::string& file, const std::string& prompt, std::string* secret, std::string* error);

}  // namespace fetch
