// A stand-in for a pipe service: a Unix stream socket listening at a pipe's
// socket path, serving each connection with a scripted session on its own
// thread. Header-only, for the pipe layer's tests and the client's.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pipe/pipe.h"

namespace qp::test {

// A Unix socket bound at the pipe's path; listening unless told otherwise.
inline int BindPipeSocket(const char16_t* pipeName, bool listening = true, int backlog = 8) {
  std::string path = qp::pipe::PipeSocketPath(pipeName);
  EXPECT_FALSE(path.empty());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  if (listening) {
    EXPECT_EQ(::listen(fd, backlog), 0);
  }
  return fd;
}

// Blocking helpers for sessions; every wait gives up after 10 s so a
// broken test fails instead of hanging.
inline bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Up to count bytes; fewer when the peer closes or goes quiet for 10 s.
inline std::string ReadUpTo(int fd, size_t count) {
  std::string out;
  char piece[4096];
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, piece, std::min(sizeof piece, count - out.size()), 0);
    if (n <= 0) break;
    out.append(piece, static_cast<size_t>(n));
  }
  return out;
}

inline std::string ReadToEnd(int fd) { return ReadUpTo(fd, SIZE_MAX); }

class FakePipeService {
 public:
  using Session = std::function<void(int fd)>;

  FakePipeService(const char16_t* pipeName, Session session)
      : listener_(BindPipeSocket(pipeName)), session_(std::move(session)), thread_([this] { Serve(); }) {}
  ~FakePipeService() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FakePipeService(const FakePipeService&) = delete;
  FakePipeService& operator=(const FakePipeService&) = delete;

  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      session_(fd);
      ::close(fd);
    }
  }

  int listener_;
  Session session_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace qp::test
