// A loopback server that answers a short dialogue and then floods its
// client: a repeated piece, sent until the total is out or the client stops
// taking it (a send that fails then is the expected end, not a problem).
// For the bounds on what the client holds of an endless answer.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qp::test {

class FloodServer {
 public:
  struct Exchange {
    std::string expect;  // the line the client sends ("" for none: the server speaks first)
    std::string answer;
  };

  FloodServer(std::vector<Exchange> dialogue, std::string piece, size_t total)
      : dialogue_(std::move(dialogue)), piece_(std::move(piece)), total_(total) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  int port() const { return port_; }
  // Lines that differed from the dialogue ("" when all came as expected).
  const std::string& Problems() const { return problems_; }
  // Bytes of the flood that went out (valid once the object is gone or the
  // flood ended).
  size_t Flooded() const { return flooded_; }

 private:
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  bool ReadLine(int fd, std::string* line) {
    for (;;) {
      size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        *line = pending_.substr(0, lf + 1);
        pending_.erase(0, lf + 1);
        return true;
      }
      if (!Readable(fd)) return false;
      char buffer[1024];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  void Flood(int fd) {
    while (!stop_ && flooded_ < total_) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::send(fd, piece_.data(), piece_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      flooded_ += static_cast<size_t>(n);
    }
  }

  void Run() {
    if (!Readable(listener_)) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (const Exchange& step : dialogue_) {
      std::string line;
      if (!step.expect.empty() && (!ReadLine(fd, &line) || line != step.expect))
        problems_ += "expected \"" + step.expect + "\", got \"" + line + "\"; ";
      ::send(fd, step.answer.data(), step.answer.size(), MSG_NOSIGNAL);
    }
    Flood(fd);
    // Until the client lets go (or the test ends).
    char buffer[1024];
    while (Readable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }

  std::vector<Exchange> dialogue_;
  std::string piece_;
  size_t total_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> flooded_{0};
  std::string pending_;
  std::string problems_;
  std::thread thread_;
};

}  // namespace qp::test
