#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  return problems_;
}

std::string ScriptedServer::Received() const { return received_; }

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
      if (::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.text.size()))
        problems_ += "send failed; ";
    } else if (step.kind == Step::kExpect) {
      std::string line;
      if (!ReadLine(fd, &line)) {
        problems_ += "expected \"" + step.text + "\", got nothing; ";
        break;
      }
      if (line != step.text) problems_ += "expected \"" + step.text + "\", got \"" + line + "\"; ";
    } else if (step.kind == Step::kPause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.millis));
    } else if (step.kind == Step::kSilence) {
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kStepMillis));
    } else if (step.kind == Step::kDrop) {
      break;
    }
  }
  ::close(fd);
}

}  // namespace qp::test
