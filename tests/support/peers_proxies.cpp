/*
 * Runs proxy daemons as child processes and, apart from them, plays scripted byte exchanges from a
 * thread. A daemon's start goes through a fixed order: choose a port, write the configuration that
 * names it, launch the command, wait for the port; pid_ tells the later steps whether a child is
 * there. The scripted side listens as soon as it is constructed and works through its steps on its
 * own thread. That thread writes the received bytes and the problem text without a lock, so they
 * may be read only after Finish has joined it.
 */
#include "tests/support/peers_proxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/support/child_server.h"
#include "tests/support/test_account.h"

namespace qp::test {
namespace {

// The limit for one attempt: three attempts that all time out take about 45 s.
constexpr int kReadyMillis = 15000;
// A free port can be taken by another test's connection before the proxy
// binds it; the start is then tried again on a new port.
constexpr int kStartAttempts = 3;
// Applies to each wait, not to the whole script: a client sending one byte every 9 s never reaches
// it.
constexpr int kScriptWaitMillis = 10000;

// The first executable match in this order wins; if there is none, the bare name comes back, so
// the result is never empty.
std::string Program(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/lib/squid"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

// The system account dante checks RFC 1929 logins against.
bool EnsureSystemAccount(std::string* error) {
  return !ProcessAccount("qpproxy", ProxyPeer::kPassword, error).empty();
}

// Keeps the end, where the reason for a failure usually stands: of 5000 bytes the first 2000 go.
std::string Tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

}  // namespace

// Both arrays are zeroed until the initialiser below runs. Initialisers in other files may run
// earlier, so they may keep the address but must not read the text.
char ProxyPeer::kUser[24];
char ProxyPeer::kPassword[32];

namespace {

// This process's login for the proxies.
[[maybe_unused]] const bool g_loginMade = [] {
  // The prefix has 8 characters and a pid at most 10 digits, so with the final NUL the name needs
  // at most 19 of the 24 bytes.
  std::snprintf(ProxyPeer::kUser, sizeof ProxyPeer::kUser, "qpproxy-%d", static_cast<int>(::getpid()));
  std::snprintf(ProxyPeer::kPassword, sizeof ProxyPeer::kPassword, "%s", RandomPassword().c_str());
  return true;
}();

}  // namespace

ProxyPeer::ProxyPeer(Kind kind, int originPort)
    : kind_(kind), originPort_(originPort), dir_(std::make_unique<TempDir>("qp-proxy")) {}

// The body runs before the members are destroyed, so the proxy is stopped while dir_ still exists.
ProxyPeer::~ProxyPeer() { Stop(); }

// The cut applies to the joined text, so a long cache.log, being last, can push the other two out.
std::string ProxyPeer::Log() const {
  const std::string& d = dir_->path();
  return Tail(ReadFile(d + "/stdout") + ReadFile(d + "/proxy.log") + ReadFile(d + "/cache.log"));
}

// Reads port_, which must be set before. For the kinds handled here, false means that the dante
// login account could not be made.
bool ProxyPeer::WriteConfiguration(std::string* error) {
  const std::string& d = dir_->path();
  std::string port = std::to_string(port_);
  switch (kind_) {
    case kDante:
    case kDanteLogin:
      if (kind_ == kDanteLogin && !EnsureSystemAccount(error)) return false;
      WriteFile(d + "/danted.conf",
                "logoutput: " + d + "/proxy.log\n"
                "internal: 127.0.0.1 port = " + port + "\n"
                "external: 127.0.0.1\n"
                "clientmethod: none\n"
                "socksmethod: " + (kind_ == kDanteLogin ? "username" : "none") + "\n"
                "user.privileged: root\nuser.unprivileged: nobody\n"
                "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  protocol: tcp\n  command: connect\n}\n");
      return true;
    case kTinyproxyBasic:
      WriteFile(d + "/tinyproxy.conf",
                "Port " + port + "\nListen 127.0.0.1\nTimeout 60\n"
                "LogFile \"" + d + "/proxy.log\"\nLogLevel Info\n"
                "PidFile \"" + d + "/tinyproxy.pid\"\nMaxClients 20\nAllow 127.0.0.1\n"
                "BasicAuth " + kUser + " " + kPassword + "\nDisableViaHeader Yes\n");
      return true;
    case kSquidNtlm:
    case kSquidNtlmServer:
    case kSquidBasic: {
      std::string auth;
      std::string listen = "http_port 127.0.0.1:" + port + "\n";
      if (kind_ == kSquidNtlmServer) {
        // In front of the origin, squid challenges with 401 as a server does.
        listen = "http_port 127.0.0.1:" + port + " accel defaultsite=127.0.0.1 no-vhost\n"
                 "cache_peer 127.0.0.1 parent " + std::to_string(originPort_) +
                 " 0 no-query originserver name=origin\ncache_peer_access origin allow all\nnever_direct allow all\n";
      }
      // Both NTLM kinds share one helper and need no password file; only kSquidBasic writes one.
      if (kind_ != kSquidBasic) {
        auth = "auth_param ntlm program " + Program("ntlm_fake_auth") + "\nauth_param ntlm children 2\n";
      } else {
        std::string hash;
        // The program's output ends in a newline, which has to go before the hash is put into a
        // line of the password file.
        RunProgram({Program("openssl"), "passwd", "-1", kPassword}, "", &hash);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        WriteFile(d + "/passwd", std::string(kUser) + ":" + hash + "\n");
        ::chmod((d + "/passwd").c_str(), 0644);
        auth = "auth_param basic program " + Program("basic_ncsa_auth") + " " + d + "/passwd\n"
               "auth_param basic children 2\nauth_param basic realm qp\n";
      }
      // The auth_param lines stand before the acl that relies on them. Squid takes the first
      // http_access rule that matches, so the closing deny must stay last.
      WriteFile(d + "/squid.conf",
                listen +
                "pid_filename " + d + "/squid.pid\n"
                "cache_log " + d + "/cache.log\n"
                "access_log " + d + "/access.log\n"
                "coredump_dir " + d + "\n"
                "netdb_filename none\n"
                // Nothing of the test may leave the machine: no name server
                // but loopback, no ICMP pinger, no neighbour protocols.
                "dns_nameservers 127.0.0.1\n"
                "pinger_enable off\n"
                "icp_port 0\nhtcp_port 0\n"
                "shutdown_lifetime 0 seconds\n"
                "cache deny all\n" + auth +
                "acl authed proxy_auth REQUIRED\n"
                "http_access allow localhost authed\n"
                "http_access deny all\n");
      return true;
    }
  }
  return false;
}

// Each command stays in the foreground: tinyproxy through -d, squid through -N, danted because it
// detaches only with -D. A proxy that forked away would leave pid_ naming a process that has
// already ended.
std::vector<std::string> ProxyPeer::Command() const {
  const std::string& d = dir_->path();
  switch (kind_) {
    case kDante:
    case kDanteLogin: return {Program("danted"), "-f", d + "/danted.conf", "-p", d + "/danted.pid"};
    case kTinyproxyBasic: return {Program("tinyproxy"), "-d", "-c", d + "/tinyproxy.conf"};
    default: return {Program("squid"), "-N", "-f", d + "/squid.conf"};
  }
}

// Does nothing when a child is already running. Each failed attempt overwrites *error, so the
// caller sees the reason of the last one.
bool ProxyPeer::Start(std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (pid_ > 0) return true;
  ::chmod(dir_->path().c_str(), 0777);  // the proxies drop to an unprivileged user
  for (int attempt = 0; attempt < kStartAttempts; ++attempt)
    if (StartOnPort(FreeLoopbackPorts(1)[0], error)) return true;
  return false;
}

bool ProxyPeer::StartOnPort(int port, std::string* error) {
  port_ = port;
  if (!WriteConfiguration(error)) return false;
  pid_ = StartChildServer(Command(), dir_->file("stdout"));
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  // A negative pid_ after a failed wait means the child has ended. Otherwise it still runs without
  // listening, and must be stopped before another attempt replaces pid_.
  if (WaitUntilListening(&pid_, {port_}, kReadyMillis)) return true;
  if (pid_ < 0) {
    *error = "proxy ended at start: " + Log();
    return false;
  }
  *error = "proxy did not listen in time: " + Log();
  Stop();
  return false;
}

void ProxyPeer::Stop() { qp::test::StopChild(&pid_); }

// The zeroed port lets the kernel choose one, which getsockname reads back. The thread starts
// last, when the listener and port_ are ready; a client that connects before Run accepts waits in
// the listen queue.
ScriptedProxy::ScriptedProxy(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 4);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

// Run uses the listener until it ends, so the join has to come before the close.
ScriptedProxy::~ScriptedProxy() {
  Finish();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedProxy::Run() {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, kScriptWaitMillis) <= 0) {
    problems_ = "no connection";
    return;
  }
  auto accept = [this] {
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  };
  accept();
  for (const Step& step : script_) {
    if (step.kind == Step::kAccept) {
      ::close(connection_);
      pollfd next{listener_, POLLIN, 0};
      if (::poll(&next, 1, kScriptWaitMillis) <= 0) {
        // Returns instead of breaking: the old connection is closed already, and the close after
        // the loop would act on a stale descriptor number.
        problems_ = "no second connection";
        return;
      }
      accept();
    } else if (step.kind == Step::kExpectHead) {
      // The search starts at this step's first byte, so an earlier head in received_ cannot
      // satisfy it. Reading byte by byte stops exactly at the blank line and leaves whatever
      // follows in the socket for the next step.
      size_t start = received_.size();
      while (received_.find("\r\n\r\n", start) == std::string::npos) {
        pollfd c{connection_, POLLIN, 0};
        char byte;
        if (::poll(&c, 1, kScriptWaitMillis) <= 0 || ::recv(connection_, &byte, 1, 0) != 1) {
          problems_ = "request head did not end";
          break;
        }
        received_ += byte;
      }
      // The break above leaves only the read loop; this one ends the script.
      if (!problems_.empty()) break;
    } else if (step.kind == Step::kSend) {
      ::send(connection_, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
    } else if (step.kind == Step::kDrop) {
      break;
    } else {
      // Expect: exactly the expected count; Silence: until the peer closes.
      size_t want = step.kind == Step::kExpect ? step.bytes.size() : SIZE_MAX;
      size_t start = received_.size();
      while (received_.size() - start < want) {
        pollfd c{connection_, POLLIN, 0};
        if (::poll(&c, 1, kScriptWaitMillis) <= 0) break;
        char buffer[4096];
        // Never reads past the expected bytes: with 10 wanted and 4 received, room is 6, and the
        // rest stays for the next step.
        size_t room = want == SIZE_MAX ? sizeof buffer : std::min(sizeof buffer, want - (received_.size() - start));
        ssize_t n = ::recv(connection_, buffer, room, 0);
        if (n <= 0) break;
        received_.append(buffer, size_t(n));
      }
      // Compares all that this step read, so a timeout or early close is reported too: "EH" does
      // not equal "EHLO".
      if (step.kind == Step::kExpect && received_.compare(start, std::string::npos, step.bytes) != 0) {
        problems_ = "expected other bytes at offset " + std::to_string(start);
        break;
      }
    }
  }
  ::close(connection_);
}

// Blocks until the script has ended, which can take 10 s for each wait still ahead. Later calls,
// such as the destructor's, return the same text at once.
std::string ScriptedProxy::Finish() {
  if (!finished_) {
    if (thread_.joinable()) thread_.join();
    finished_ = true;
  }
  return problems_;
}

}  // namespace qp::test
