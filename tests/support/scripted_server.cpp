/*
 * Plays a list of steps to one client on a loopback socket, from a thread the constructor starts.
 * Received bytes go both to a full record and to a buffer from which lines are cut. The thread
 * alone writes the problems and the record once it runs, without a lock, so they are to be read
 * after Finish has joined it. The mutex and the condition variable serve only the handshake
 * between Release and an Await step, and the stop that ends it.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qp::test {
namespace {

constexpr int kStepMillis = 20;
constexpr int kExpectMillis = 10000;
constexpr int kAcceptMillis = 10000;

// Stop (when given) ends the wait early.
bool WaitReadable(int fd, int millis, const std::atomic<bool>* stop) {
  // Polling in 20 ms slices lets a stop be noticed soon; 10000 ms are 500 slices. A closed
  // connection counts as readable too, and the recv that follows then tells.
  for (int waited = 0; waited < millis && !(stop && *stop); waited += kStepMillis) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kStepMillis) > 0) return true;
  }
  return false;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
  // back. The socket listens before the thread starts, so a client can connect as soon as the
  // constructor returns.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    problems_ = "cannot listen on loopback";
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() { Finish(); }

std::string ScriptedServer::Finish() {
  if (!finished_) {
    finished_ = true;
    {
      // Set under the mutex so that the stop cannot fall between AwaitRelease's check and its
      // sleep, where the notification would be lost.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      releasedChanged_.notify_all();
    }
    // The join comes before the close because Run still uses the listener, and before problems_ is
    // read. A second call, as from the destructor, skips all this and returns the same text.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  return problems_;
}

std::string ScriptedServer::Received() const { return received_; }

void ScriptedServer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag stays set until an Await step takes it, so a Release that comes early is not lost.
  // Two early ones count as one.
  released_ = true;
  releasedChanged_.notify_all();
}

bool ScriptedServer::AwaitRelease() {
  std::unique_lock<std::mutex> lock(mutex_);
  awaiting_ = true;
  releasedChanged_.wait_for(lock, std::chrono::milliseconds(kExpectMillis), [this] { return released_ || stop_; });
  bool released = released_;
  // Used up here, so the next Await step needs a Release of its own.
  released_ = false;
  awaiting_ = false;
  return released;
}

// Peeked, not read: bytes left unread still make the close a reset, as the
// client would see it from a real server that hung up on them.
void ScriptedServer::RecordUnread(int fd) {
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) != 0 || unread <= 0) return;
  std::string bytes(static_cast<size_t>(unread), '\0');
  ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) received_.append(bytes.data(), static_cast<size_t>(n));
}

// One recv can bring part of a line or several lines. After "A\r\nB" the line is "A\r\n" and "B"
// waits in pending_ for the next call. The 10 s start anew with each piece that arrives.
bool ScriptedServer::ReadLine(int fd, std::string* line) {
  for (;;) {
    size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      *line = pending_.substr(0, lf + 1);
      pending_.erase(0, lf + 1);
      return true;
    }
    if (!WaitReadable(fd, kExpectMillis, nullptr)) return false;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<size_t>(n));
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

void ScriptedServer::Run() {
  if (!WaitReadable(listener_, kAcceptMillis, &stop_)) {
    // A stop before a client came is no problem: the test simply never connected.
    if (!stop_) problems_ = "no client connected";
    return;
  }
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    problems_ = "accept failed";
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (const Step& step : script_) {
    if (step.kind == Step::kSend) {
      // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and end the
      // test process.
      if (::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.text.size()))
        problems_ += "send failed; ";
    } else if (step.kind == Step::kExpect) {
      std::string line;
      if (!ReadLine(fd, &line)) {
        problems_ += "expected \"" + step.text + "\", got nothing; ";
        // With no line there is nothing to go on with, so the script ends here. A wrong line is
        // only noted, and the following steps still run.
        break;
      }
      // The line ending is compared too: "QUIT\n" does not match "QUIT\r\n".
      if (line != step.text) problems_ += "expected \"" + step.text + "\", got \"" + line + "\"; ";
    } else if (step.kind == Step::kPause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.millis));
    } else if (step.kind == Step::kSilence) {
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kStepMillis));
    } else if (step.kind == Step::kAwait) {
      if (!AwaitRelease()) problems_ += "never released; ";
    } else if (step.kind == Step::kDrop) {
      // Skips the remaining steps and closes by the same path as the script's end.
      break;
    }
  }
  RecordUnread(fd);
  ::close(fd);
}

}  // namespace qp::test
