// A clock for time-out tests: sleeping only moves its time on.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/clock.h"

namespace qp::test {

class FakeClock final : public qp::client::Clock {
 public:
  int64_t NowMillis() override { return now_; }
  void SleepMillis(int64_t millis) override {
    if (millis > 0) now_ += millis;
    ++sleeps;
  }
  void Advance(int64_t millis) { now_ += millis; }
  std::atomic<int> sleeps{0};

 private:
  std::atomic<int64_t> now_{1'000'000};
};

}  // namespace qp::test
