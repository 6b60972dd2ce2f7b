// A scripted TLS server on loopback for what a real server does not do on
// demand: a clear phase (greeting, STARTTLS answer, bytes injected after
// it), then TLS whose bytes go out in pieces of a chosen size, each once the
// client has read the one before (records split at odd places), data sent in the same
// segment as the last handshake message, and a plaintext dialogue.
// One connection, served from a thread; header-only for the tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/loopback_peer.h"

namespace qp::test {

class TlsSocketServer {
 public:
  struct Clear {
    std::string expect{};  // a line to read first ("" for none)
    std::string send{};    // then these bytes in one send
    int pauseMillis = 0; // then a pause
  };
  struct Exchange {
    std::string expect{};  // plaintext the client must have sent (a suffix)
    std::string reply{};
  };
  struct Script {
    TestPki::Leaf leaf{};
    int maxVersion = TLS1_3_VERSION;
    std::vector<Clear> clear{};
    size_t piece = 0;           // TLS bytes per send, 0: whole
    std::string withHandshake{};  // sent with the last handshake message
    std::vector<Exchange> dialogue{};
    bool closeNotify = false;   // close TLS after the dialogue
  };

  explicit TlsSocketServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      problems_ = "cannot listen";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TlsSocketServer() { Finish(); }
  TlsSocketServer(const TlsSocketServer&) = delete;
  TlsSocketServer& operator=(const TlsSocketServer&) = delete;

  int port() const { return port_; }
  // Waits for the thread; what went wrong ("" when the script ran through).
  std::string Finish() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return problems_;
  }
  // The plaintext the client sent through TLS; valid after Finish.
  const std::string& Plaintext() const { return plaintext_; }
  // The clear bytes the client sent before TLS.
  const std::string& ClearReceived() const { return clearReceived_; }

 private:
  static bool Readable(int fd, int millis = 10000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, millis) > 0;
  }
  bool SendAll(const std::string& bytes) {
    size_t step = script_.piece == 0 ? bytes.size() : script_.piece;
    for (size_t at = 0; at < bytes.size(); at += step) {
      size_t n = std::min(step, bytes.size() - at);
      // Each piece alone in the client's receive queue, so each is a read.
      if (script_.piece != 0 && !WaitUntilAllRead(clientFd_)) problems_ += "a piece was never read; ";
      if (::send(fd_, bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    }
    return true;
  }
  bool ReadLine(std::string* line) {
    for (;;) {
      size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        *line = pending_.substr(0, lf + 1);
        pending_.erase(0, lf + 1);
        return true;
      }
      if (!ReceiveRaw(&pending_)) return false;
    }
  }
  bool ReceiveRaw(std::string* into) {
    if (!Readable(fd_)) return false;
    char buffer[16384];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    if (into == &pending_) clearReceived_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  std::string TakeOutput() {
    char* data = nullptr;
    long n = BIO_get_mem_data(out_, &data);
    std::string bytes(data, static_cast<size_t>(n > 0 ? n : 0));
    (void)BIO_reset(out_);
    return bytes;
  }
  bool Feed() {
    std::string raw;
    if (!pending_.empty()) {
      raw.swap(pending_);
    } else if (!ReceiveRaw(&raw)) {
      return false;
    }
    BIO_write(in_, raw.data(), static_cast<int>(raw.size()));
    return true;
  }
  bool Handshake() {
    for (;;) {
      int result = SSL_do_handshake(ssl_);
      std::string out = TakeOutput();
      if (result == 1) {
        if (!script_.withHandshake.empty()) {
          SSL_write(ssl_, script_.withHandshake.data(), static_cast<int>(script_.withHandshake.size()));
          out += TakeOutput();
        }
        return SendAll(out);
      }
      if (!out.empty() && !SendAll(out)) return false;
      if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) return false;
      if (!Feed()) return false;
    }
  }
  bool ReadUntil(const std::string& expect) {
    for (;;) {
      if (plaintext_.size() >= expect.size() &&
          plaintext_.compare(plaintext_.size() - expect.size(), expect.size(), expect) == 0)
        return true;
      char buffer[16384];
      size_t got = 0;
      if (SSL_read_ex(ssl_, buffer, sizeof buffer, &got) == 1) {
        plaintext_.append(buffer, got);
        continue;
      }
      std::string out = TakeOutput();
      if (!out.empty() && !SendAll(out)) return false;
      if (SSL_get_error(ssl_, 0) != SSL_ERROR_WANT_READ || !Feed()) return false;
    }
  }
  void Run() {
    if (!Readable(listener_)) {
      problems_ = "no client";
      return;
    }
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    RunScript();
    ERR_clear_error();
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    ::close(fd_);
  }
  void RunScript() {
    if (script_.piece != 0 && (clientFd_ = LoopbackPeerSocket(fd_)) < 0) {
      problems_ = "the client's socket is not in this process";
      return;
    }
    for (const Clear& step : script_.clear) {
      std::string line;
      if (!step.expect.empty() && (!ReadLine(&line) || line != step.expect)) {
        problems_ = "expected " + step.expect + " got " + line;
        return;
      }
      if (!step.send.empty() && !SendAll(step.send)) return;
      if (step.pauseMillis > 0) ::usleep(step.pauseMillis * 1000);
    }
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(ctx_, script_.maxVersion);
    SSL_CTX_use_certificate_chain_file(ctx_, script_.leaf.certificate.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, script_.leaf.key.c_str(), SSL_FILETYPE_PEM);
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
    if (!Handshake()) {
      problems_ = "handshake failed";
      return;
    }
    for (const Exchange& step : script_.dialogue) {
      if (!ReadUntil(step.expect)) {
        problems_ = "never got " + step.expect;
        return;
      }
      SSL_write(ssl_, step.reply.data(), static_cast<int>(step.reply.size()));
      if (!SendAll(TakeOutput())) return;
    }
    if (script_.closeNotify) {
      SSL_shutdown(ssl_);
      SendAll(TakeOutput());
      ::usleep(200 * 1000);
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  int fd_ = -1;
  int clientFd_ = -1;  // the client's end, for pieces
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  std::string pending_;
  std::string plaintext_;
  std::string clearReceived_;
  std::string problems_;
  std::thread thread_;
};

}  // namespace qp::test
