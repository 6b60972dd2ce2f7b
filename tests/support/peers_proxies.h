// Throwaway proxies for the client tests, each started from its own
// configuration in a temporary directory on a free loopback port, in the
// foreground as a child of the test, and stopped by its own process id:
// dante (SOCKS4, SOCKS5 with or without RFC 1929 login against the system
// password database), tinyproxy (HTTP CONNECT with Basic) and squid (HTTP
// CONNECT with NTLM through ntlm_fake_auth, or Basic through
// basic_ncsa_auth; or, as kSquidNtlmServer, an accelerator that answers
// for an origin server on loopback with NTLM server authentication through
// the same helper, which takes any user and password). And a byte-exact
// scripted proxy for the answers no real proxy gives on demand.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {

class ProxyPeer {
 public:
  enum Kind { kDante, kDanteLogin, kTinyproxyBasic, kSquidNtlm, kSquidBasic, kSquidNtlmServer };
  // The login that the proxies with a login accept: "qpproxy-<pid>" with a
  // random password, new in each test process. For dante it is a system
  // account, made on first use (tests run as root) and removed as the
  // process ends (tests/support/test_account.h).
  // Arrays, so that their address is a constant other files' tables may
  // take during start-up; the texts are filled in before main.
  static char kUser[24];
  static char kPassword[32];

  // originPort: the loopback server that kSquidNtlmServer answers for.
  explicit ProxyPeer(Kind kind, int originPort = 0);
  ~ProxyPeer();
  ProxyPeer(const ProxyPeer&) = delete;
  ProxyPeer& operator=(const ProxyPeer&) = delete;

  // False with the reason (and the end of the proxy's log) in *error.
  bool Start(std::string* error);
  void Stop();
  int Port() const { return port_; }
  std::string Log() const;

 private:
  // One start on the given port; false when the proxy ended or did not listen.
  bool StartOnPort(int port, std::string* error);
  bool WriteConfiguration(std::string* error);
  std::vector<std::string> Command() const;
  Kind kind_;
  int originPort_ = 0;
  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Serves one connection on 127.0.0.1: each step either reads exactly the
// expected bytes (a mismatch is noted and ends the script), sends bytes, or
// closes. The client's bytes are kept for the test.
class ScriptedProxy {
 public:
  struct Step {
    enum Kind { kExpect, kExpectHead, kSend, kDrop, kSilence, kAccept } kind;
    std::string bytes;
  };
  static Step Expect(std::string bytes) { return {Step::kExpect, std::move(bytes)}; }
  // Reads through the next blank line (an HTTP request head) whatever it holds.
  static Step ExpectHead() { return {Step::kExpectHead, {}}; }
  // Closes the connection and serves the next one.
  static Step Accept() { return {Step::kAccept, {}}; }
  static Step Send(std::string bytes) { return {Step::kSend, std::move(bytes)}; }
  static Step Drop() { return {Step::kDrop, {}}; }
  // Reads and keeps whatever comes until the client closes (or Finish).
  static Step Silence() { return {Step::kSilence, {}}; }

  explicit ScriptedProxy(std::vector<Step> script);
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;
  int Port() const { return port_; }
  // Waits for the script's end; "" when every expectation held.
  std::string Finish();
  // Everything the client sent; valid after Finish.
  const std::string& Received() const { return received_; }

 private:
  void Run();
  std::vector<Step> script_;
  int listener_ = -1;
  int port_ = 0;
  int connection_ = -1;
  std::string problems_;
  std::string received_;
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace qp::test
