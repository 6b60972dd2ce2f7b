/*
 * Implements the client's waits with the steady clock, thread sleep and poll, behind one shared
 * instance that is created on first use.
 */
#include "client/clock.h"

#include <poll.h>

#include <chrono>
#include <thread>

namespace qp::client {
namespace {

class SteadyClock final : public Clock {
 public:
  int64_t NowMillis() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void SleepMillis(int64_t millis) override {
    if (millis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(millis));
  }
  bool PauseUntilReadable(int fd, int64_t millis) override {
    // A negative time-out would make poll wait without limit.
    if (millis <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(millis));
    // A failed poll (a closed descriptor) still pauses, as a sleep would.
    if (rc < 0) SleepMillis(millis);
    // Zero means the time ran out; a hang-up also counts as readable.
    return rc > 0;
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace qp::client
