/*
 * Turns the command line into an Options value and reads the secrets it refers to. ParseOptions
 * has getopt_long split the arguments and Apply store each one; defaults that depend on other
 * options are filled in after the loop, and Check judges the combination last. Apply and the
 * checks report success as an empty error string, so the caller must pass one that is empty.
 * ReadSecret runs separately, after parsing, while ServerName and HostName derive the names used
 * in messages and in the record of seen mail.
 */
#include "examples/fetch_options.h"

#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace fetch {
namespace {

// Accepts a whole decimal number from 1 to 65535 and leaves *port alone otherwise. "993x" fails
// because strtol stops at the x, and a number too large for long comes back as the largest long,
// which is out of range. Refusing 0 keeps it free to mean "no port given", as PortOf reads it.
bool ToPort(const std::string& text, int* port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < 1 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// "host:port" (a bracketed IPv6 host is allowed).
bool SplitHostPort(const std::string& text, std::string* host, int* port) {
  // The last colon separates the port, so the colons inside an IPv6 host do no harm: "[::1]:1080"
  // splits into "[::1]" and 1080, and the brackets are then dropped. A colon at position 0 would
  // mean an empty host.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  *host = text.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return ToPort(text.substr(colon + 1), port);
}

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (value == a) return true;
  return false;
}

// Reports the first problem found. Only ews must have a URL, since ServerName supplies one for
// graph. The proxy test relies on ParseOptions having filled in an empty proxy type before.
bool CheckHttp(const Options& o, std::string* error) {
  if (o.user.empty()) *error = "--user is required";
  else if (o.protocol == "ews" && o.url.empty()) *error = "--protocol ews needs --url";
  else if (!o.url.empty() && o.url.rfind("http://", 0) != 0 && o.url.rfind("https://", 0) != 0)
    *error = "--url starts with http:// or https://";
  else if (!o.server.empty() || o.port) *error = "--server and --port are for pop3 and imap4; give --url";
  else if (!o.proxyHost.empty() && o.proxyType != "http") *error = "ews and graph go through an http proxy only";
  return error->empty();
}

bool Check(const Options& o, std::string* error) {
  // The protocol comes first because it decides which rules apply: the HTTP protocols leave for
  // CheckHttp here, so --tls is not checked for them.
  if (!OneOf(o.protocol, {"pop3", "imap4", "ews", "graph"}))
    *error = "--protocol is pop3 or imap4, or ews or graph (with --url)";
  else if (IsHttpProtocol(o)) return CheckHttp(o, error);
  else if (o.server.empty() || o.user.empty()) *error = "--server and --user are required";
  else if (!o.url.empty() || !o.tokenFile.empty()) *error = "--url and --token-file are for ews and graph";
  else if (!OneOf(o.tls, {"none", "auto", "implicit", "starttls"})) *error = "--tls is none, auto, implicit or starttls";
  else if (!o.proxyHost.empty() && !OneOf(o.proxyType, {"socks4", "socks5", "http"}))
    *error = "--proxy-type is socks4, socks5 or http";
  return error->empty();
}

}  // namespace

// The exit statuses at the end repeat the values of enum Exit by hand, and the defaults are
// written out too, so a change to either must be made here as well.
const char* Usage() {
  return "usage: fetch_mail --server HOST --user NAME [options]\n"
         "       fetch_mail --protocol ews --url URL --user NAME [options]\n"
         "       fetch_mail --protocol graph [--url URL] --user NAME --token-file FILE [options]\n"
         "  --port N                 pop3 and imap4: the server port (default: the protocol's\n"
         "                           port for the TLS mode)\n"
         "  --password-file FILE     first line is the password (default: prompt)\n"
         "  --protocol pop3|imap4|ews|graph     (default imap4); ews: Exchange Web Services,\n"
         "                           graph: Microsoft Graph\n"
         "  --url URL                ews: the service URL (https://HOST/EWS/Exchange.asmx);\n"
         "                           graph: the mailbox's base URL (default\n"
         "                           https://graph.microsoft.com/v1.0/users/NAME/)\n"
         "  --token-file FILE        ews and graph: log in with the OAuth access token on the\n"
         "                           file's first line (sent as a Bearer token) instead of a\n"
         "                           password; like the password, it is never shown\n"
         "  --tls none|auto|implicit|starttls   (default auto: STLS/STARTTLS on 110 and 143,\n"
         "                           implicit TLS on any other port)\n"
         "  --proxy HOST:PORT        connect through a proxy (ews and graph: an http proxy)\n"
         "  --proxy-type socks4|socks5|http     (default socks5; http for ews\n"
         "                           and graph, which take no other)\n"
         "  --proxy-user NAME, --proxy-password-file FILE\n"
         "  --out DIR                where the .eml files go (default .); a saved file is never\n"
         "                           overwritten: a later copy gets a numbered name\n"
         "  --new                    only messages not fetched before (kept in --uid-file by\n"
         "                           server, user, folder and UIDVALIDITY)\n"
         "  --uid-file FILE          (default DIR/fetch_mail.uids)\n"
         "  --timeout SECONDS        network time-out (default 60)\n"
         "  -v, --verbose            the protocol log on standard error (passwords and tokens\n"
         "                           masked)\n"
         "  --log FILE               the protocol log appended to FILE (passwords and tokens\n"
         "                           masked)\n"
         "  --version, -h/--help\n"
         "exit status: 0 done, 1 the server refused an operation, 2 usage, 3 connection or\n"
         "name resolution, 4 login refused, 5 TLS or certificate, 6 local write, 130 cancelled\n";
}

namespace {

// Starts at 256, above any character code, so these ids can't collide with 's', 'u', 'h' and 'v'
// or with the ':' and '?' that getopt_long returns for errors.
enum OptionId { kPort = 256, kPasswordFile, kProtocol, kTls, kProxy, kProxyType, kProxyUser, kProxyPasswordFile,
                kOut, kNew, kUidFile, kTimeout, kLog, kVersion, kUrl, kTokenFile };

// The ids 's' and 'u' are not in the short option string, so --server and --user have only their
// long forms. The row of zeros marks the end for getopt_long. A new option needs a row here and a
// case in TextOption or Apply.
const option kLongOptions[] = {
    {"server", required_argument, nullptr, 's'},   {"user", required_argument, nullptr, 'u'},
    {"port", required_argument, nullptr, kPort},   {"password-file", required_argument, nullptr, kPasswordFile},
    {"protocol", required_argument, nullptr, kProtocol}, {"tls", required_argument, nullptr, kTls},
    {"proxy", required_argument, nullptr, kProxy}, {"proxy-type", required_argument, nullptr, kProxyType},
    {"proxy-user", required_argument, nullptr, kProxyUser},
    {"proxy-password-file", required_argument, nullptr, kProxyPasswordFile},
    {"out", required_argument, nullptr, kOut},     {"new", no_argument, nullptr, kNew},
    {"uid-file", required_argument, nullptr, kUidFile}, {"timeout", required_argument, nullptr, kTimeout},
    {"log", required_argument, nullptr, kLog},     {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, kVersion},   {"help", no_argument, nullptr, 'h'},
    {"url", required_argument, nullptr, kUrl},     {"token-file", required_argument, nullptr, kTokenFile},
    {nullptr, 0, nullptr, 0}};

// The text options by their id.
std::string* TextOption(Options* o, int id) {
  switch (id) {
    case 's': return &o->server;
    case 'u': return &o->user;
    case kPasswordFile: return &o->passwordFile;
    case kProtocol: return &o->protocol;
    case kTls: return &o->tls;
    case kProxyType: return &o->proxyType;
    case kProxyUser: return &o->proxyUser;
    case kProxyPasswordFile: return &o->proxyPasswordFile;
    case kOut: return &o->outDir;
    case kUidFile: return &o->uidFile;
    case kLog: return &o->logFile;
    case kUrl: return &o->url;
    case kTokenFile: return &o->tokenFile;
    // Null sends Apply on to the options that need conversion or take no value.
    default: return nullptr;
  }
}

// One option with its value; false with the reason.
bool Apply(Options* o, int id, const std::string& value, std::string* error) {
  // Text is stored unchecked, and a repeated option overwrites the earlier value. Whether the text
  // is allowed is left to Check, which sees all options together.
  if (std::string* text = TextOption(o, id)) {
    *text = value;
  } else if (id == kPort) {
    if (!ToPort(value, &o->port)) *error = "bad --port " + value;
  } else if (id == kTimeout) {
    char* end = nullptr;
    long seconds = std::strtol(value.c_str(), &end, 10);
    // The whole value must be a number, so "60s" is refused as well as 5 or 4000.
    if (value.empty() || *end || seconds < 10 || seconds > 3600) *error = "--timeout is 10 to 3600 seconds";
    else o->timeout = static_cast<int>(seconds);
  } else if (id == kProxy) {
    if (!SplitHostPort(value, &o->proxyHost, &o->proxyPort)) *error = "--proxy is HOST:PORT";
  } else if (id == kNew) {
    o->newOnly = true;
  } else if (id == 'v') {
    o->verbose = true;
  } else {
    *error = "unknown option (see --help)";
  }
  return error->empty();
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* o, Asked* asked, std::string* error) {
  *asked = Asked::kRun;
  opterr = 0;  // the reason is reported here, once
  // Makes getopt_long start at the first argument again if ParseOptions is called more than once.
  optind = 1;
  // The leading colon in ":hv" makes a missing value come back as ':' instead of '?', which allows
  // the two separate messages below.
  for (int id; (id = getopt_long(argc, argv, ":hv", kLongOptions, nullptr)) != -1;) {
    if (id == 'h' || id == kVersion) {
      *asked = id == 'h' ? Asked::kHelp : Asked::kVersion;
      // Leaves before Check, so --help and --version work without --server or --user. Options
      // after them are not looked at.
      return true;
    }
    // For a long option, optind has already moved past it, so the argument before is the one to
    // name.
    if (id == ':') *error = std::string("missing value after ") + argv[optind - 1];
    else if (id == '?') *error = std::string("unknown option ") + argv[optind - 1];
    // A message set just above stops here, before Apply can replace it. optarg is null for an
    // option without a value, and a std::string must not be built from null.
    if (!error->empty() || !Apply(o, id, optarg ? optarg : "", error)) return false;
  }
  // What is left are words that belong to no option, such as "x" in "--new x", as --new takes no
  // value.
  if (optind < argc) {
    *error = std::string("unexpected argument ") + argv[optind];
    return false;
  }
  // Has to wait until all options are read, since --protocol or --proxy-type may follow --proxy,
  // and has to come before Check, which refuses an empty proxy type.
  if (!o->proxyHost.empty() && o->proxyType.empty()) o->proxyType = IsHttpProtocol(*o) ? "http" : "socks5";
  // Waits for the final --out in the same way: "--out mail" gives "mail/fetch_mail.uids".
  if (o->uidFile.empty()) o->uidFile = o->outDir + "/fetch_mail.uids";
  return Check(*o, error);
}

// For pop3 and imap4 the bare host, otherwise the full URL. MailboxOf uses that URL to identify
// the mailbox, so a change in how it is built makes --new treat the mailbox as another one.
std::string ServerName(const Options& o) {
  if (!IsHttpProtocol(o)) return o.server;
  return o.url.empty() ? "https://graph.microsoft.com/v1.0/users/" + o.user + "/" : o.url;
}

std::string HostName(const Options& o) {
  if (!IsHttpProtocol(o)) return o.server;
  std::string url = ServerName(o);
  // Relies on the URL having a scheme, which CheckHttp has made sure of. For https the "://" is at
  // 5, so the name starts at 8.
  size_t start = url.find("://") + 3;
  // Without a slash after the host, find gives npos and substr runs to the end of the URL.
  return url.substr(start, url.find('/', start) - start);
}

// Reads one line from the file, or from standard input if no file is named. An empty file or input
// is an error, but an empty first line is accepted as an empty secret.
bool ReadSecret(const std::string& file, const std::string& prompt, std::string* secret, std::string* error) {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, *secret)) {
      *error = "cannot read " + file;
      return false;
    }
  } else {
    // Prompt and echo handling apply to a terminal only, so a secret can also be piped in. The
    // prompt goes to standard error, which keeps standard output for the results.
    bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
      std::cerr << prompt << std::flush;
      ::tcgetattr(STDIN_FILENO, &saved);
      termios quiet = saved;
      // Only the echo is turned off; line editing works as before.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The result is kept instead of tested at once, so that the terminal gets its echo back before
    // a failure returns.
    bool ok = static_cast<bool>(std::getline(std::cin, *secret));
    if (tty) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
      // The Enter key was not echoed either, so the line is ended here.
      std::cerr << "\n";
    }
    if (!ok) {
      *error = "nothing given at the prompt";
      return false;
    }
  }
  // getline removes only the "\n", so a file with CRLF line ends would leave a "\r" as part of the
  // password.
  if (!secret->empty() && secret->back() == '\r') secret->pop_back();
  return true;
}

}  // namespace fetch
