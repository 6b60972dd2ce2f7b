// The time source and the sleep of the client's network waits. The
// transport asks this seam, never the system directly, so tests can run a
// time-out of a minute in no time.
#pragma once

#include <cstdint>

namespace qp::client {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a steady clock (no jumps when the wall clock is set).
  virtual int64_t NowMillis() = 0;
  // Waits about that long; 0 or less returns at once.
  virtual void SleepMillis(int64_t millis) = 0;
  // The receive pause: waits about that long, but the real clock ends it as
  // soon as the descriptor has data, so an answer is not left waiting for
  // the rest of the pause. True when it ended on data. A clock of its own
  // (a test's) just sleeps.
  virtual bool PauseUntilReadable(int fd, int64_t millis) {
    (void)fd;
    SleepMillis(millis);
    return false;
  }
};

// The real steady clock; lives as long as the process.
Clock& SystemClock();

// A point in time a wait must not pass, judged by one clock.
class Deadline {
 public:
  Deadline(Clock& clock, int64_t millisFromNow)
      : clock_(&clock), end_(clock.NowMillis() + (millisFromNow > 0 ? millisFromNow : 0)) {}
  bool Expired() const { return clock_->NowMillis() >= end_; }
  // 0 once expired.
  int64_t RemainingMillis() const {
    int64_t left = end_ - clock_->NowMillis();
    return left > 0 ? left : 0;
  }

 private:
  Clock* clock_;
  int64_t end_;
};

}  // namespace qp::client
