// The events and the wake-up descriptor of a new-mail wait.
#include "client/wait_state.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace qp::client {

// The counter starts at 0, so the descriptor is not readable before the first Wake. Being
// non-blocking, it lets a write to a full counter return at once.
WaitState::WaitState() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaitState::~WaitState() {
  if (wakeFd >= 0) ::close(wakeFd);
}

void WaitState::SetNewMail() {
  std::lock_guard<std::mutex> hold(lock_);
  newMail_ = true;
  changed_.notify_all();
}

void WaitState::SetWorkerEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  workerEnded_ = true;
  changed_.notify_all();
}

bool WaitState::WorkerEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  return workerEnded_;
}

WaitState::Outcome WaitState::WaitAny(LONG millis) {
  std::unique_lock<std::mutex> hold(lock_);
  // Tested under the lock before the first sleep, so an event set earlier ends the wait at once.
  auto set = [this] { return newMail_ || workerEnded_; };
  if (millis < 1) {
    changed_.wait(hold, set);
  } else if (!changed_.wait_for(hold, std::chrono::milliseconds(millis), set)) {
    return Outcome::kTimedOut;
  }
  return newMail_ ? Outcome::kNewMail : Outcome::kWorkerEnded;
}

bool WaitState::WaitWorkerEnded(int millis) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(millis), [this] { return workerEnded_; });
}

void WaitState::Wake() {
  uint64_t one = 1;
  // A full counter is still readable, which is all a wake needs.
  while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool WaitState::Nap(int millis) const {
  // The counter is not read, so after a Wake each further Nap returns true at once. poll skips a
  // negative descriptor: without a valid one this sleeps the full time and returns false.
  pollfd wake{wakeFd, POLLIN, 0};
  int n;
  while ((n = ::poll(&wake, 1, millis)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

}  // namespace qp::client
