#include "examples/fetch_options.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace fetch {
namespace {

bool ToPort(const std::string& text, int* port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < 1 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// "host:port" (a bracketed IPv6 host is allowed).
bool SplitHostPort(const std::string& text, std::string* host, int* port) {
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

bool Check(const Options& o, std::string* error) {
  if (o.server.empty() || o.user.empty()) *error = "--server and --user are required";
  else if (!OneOf(o.protocol, {"pop3", "imap4"})) *error = "--protocol is pop3 or imap4";
  else if (!OneOf(o.tls, {"none", "auto", "implicit", "starttls"})) *error = "--tls is none, auto, implicit or starttls";
  else if (!o.proxyHost.empty() && !OneOf(o.proxyType, {"socks4", "socks5", "http"}))
    *error = "--proxy-type is socks4, socks5 or http";
  else if (o.timeout < 10) *error = "--timeout is at least 10 seconds";
  return error->empty();
}

}  // namespace

const char* Usage() {
  return "usage: fetch_mail --server HOST --user NAME [options]\n"
         "  --port N                 server port (default: the protocol's port for the TLS mode)\n"
         "  --password-file FILE     first line is the password (default: prompt)\n"
         "  --protocol pop3|imap4    (default imap4)\n"
         "  --tls none|auto|implicit|starttls   (default auto)\n"
         "  --proxy HOST:PORT        connect through a proxy\n"
         "  --proxy-type socks4|socks5|http     (default socks5)\n"
         "  --proxy-user NAME, --proxy-password-file FILE\n"
         "  --out DIR                where the .eml files go (default .)\n"
         "  --new                    only messages not fetched before (UIDs kept in --uid-file)\n"
         "  --uid-file FILE          (default DIR/fetch_mail.uids)\n"
         "  --timeout SECONDS        network time-out (default 60)\n";
}

bool ParseOptions(int argc, char** argv, Options* o, bool* help, std::string* error) {
  *help = false;
  std::map<std::string, std::string*> texts = {
      {"--server", &o->server},       {"--user", &o->user},
      {"--password-file", &o->passwordFile}, {"--protocol", &o->protocol},
      {"--tls", &o->tls},             {"--proxy-type", &o->proxyType},
      {"--proxy-user", &o->proxyUser}, {"--proxy-password-file", &o->proxyPasswordFile},
      {"--out", &o->outDir},          {"--uid-file", &o->uidFile}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg == "--new") {
      o->newOnly = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + arg;
      return false;
    }
    std::string value = argv[++i];
    if (auto t = texts.find(arg); t != texts.end()) {
      *t->second = value;
    } else if (arg == "--port") {
      if (!ToPort(value, &o->port)) *error = "bad --port " + value;
    } else if (arg == "--timeout") {
      o->timeout = std::atoi(value.c_str());
    } else if (arg == "--proxy") {
      if (!SplitHostPort(value, &o->proxyHost, &o->proxyPort)) *error = "--proxy is HOST:PORT";
      if (o->proxyType.empty()) o->proxyType = "socks5";
    } else {
      *error = "unknown option " + arg;
    }
    if (!error->empty()) return false;
  }
  if (o->uidFile.empty()) o->uidFile = o->outDir + "/fetch_mail.uids";
  return Check(*o, error);
}

bool ReadSecret(const std::string& file, const std::string& prompt, std::string* secret, std::string* error) {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, *secret)) {
      *error = "cannot read " + file;
      return false;
    }
  } else {
    bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
      std::cerr << prompt << std::flush;
      ::tcgetattr(STDIN_FILENO, &saved);
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = static_cast<bool>(std::getline(std::cin, *secret));
    if (tty) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
      std::cerr << "\n";
    }
    if (!ok) {
      *error = "no password given";
      return false;
    }
  }
  if (!secret->empty() && secret->back() == '\r') secret->pop_back();
  return true;
}

}  // namespace fetch
