// A stand-in for a pipe service: a Unix stream socket listening at a pipe's
// socket path, serving each connection with a scripted session on its own
// thread. Header-only, for the pipe layer's tests and the client's.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// A service whose socket this test made but whose listening process runs
// as "nobody" (the peer's credentials are those of the process that
// listens). Needs root; ok() is false otherwise.
class ServiceOfNobody {
 public:
  explicit ServiceOfNobody(const char16_t* pipeName) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) return;
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    int listener = BindPipeSocket(pipeName, false);
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      if (::setgid(gid) != 0 || ::setuid(uid) != 0 || ::listen(listener, 4) != 0) _exit(2);
      (void)!::write(ready[1], "r", 1);
      ::alarm(20);
      int fd = ::accept(listener, nullptr, nullptr);
      (void)!::send(fd, "greeting", 8, MSG_NOSIGNAL);
      char byte;
      // The client hangs up (a reset, as the greeting stays unread).
      _exit(fd >= 0 && ::recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);
    }
    char byte;
    ok_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(listener);
  }
  ~ServiceOfNobody() {
    if (child_ > 0 && !reaped_) ::waitpid(child_, nullptr, 0);
  }
  ServiceOfNobody(const ServiceOfNobody&) = delete;
  ServiceOfNobody& operator=(const ServiceOfNobody&) = delete;

  bool ok() const { return ok_; }
  // Waits for the service to end: true when it was reached and received
  // nothing before the client hung up.
  bool ReceivedNothing() {
    int status = 0;
    reaped_ = ::waitpid(child_, &status, 0) == child_;
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  bool ok_ = false;
  bool reaped_ = false;
};

}  // namespace qp::test
