// The clock seam of the transport's waits: deadlines on a fake clock, and
// a few checks of the real one, grouped as ClockRealTime.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuillpostObj.h"
#include "client/clock.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/fake_clock.h"

namespace {

using qp::client::Deadline;

// Sleeping on the fake moves its time at once, so a whole minute passes here without a wait.
TEST(ClockSeam, DeadlinesFollowTheFakeClock) {
  qp::test::FakeClock clock;
  Deadline minute(clock, 60'000);
  EXPECT_FALSE(minute.Expired());
  EXPECT_EQ(minute.RemainingMillis(), 60'000);
  // 60'000 minus 59'999 leaves 1: the deadline is looked at one millisecond before its end and
  // then exactly at it, where it already counts as expired.
  clock.SleepMillis(59'999);
  EXPECT_EQ(minute.RemainingMillis(), 1);
  clock.SleepMillis(1);
  EXPECT_TRUE(minute.Expired());
  EXPECT_EQ(minute.RemainingMillis(), 0);
  // Five milliseconds past the end would give -5; the result has to stay at 0, because callers use
  // it as a length to wait.
  clock.Advance(5);
  EXPECT_EQ(minute.RemainingMillis(), 0) << "never negative";
  EXPECT_TRUE(Deadline(clock, 0).Expired());
  EXPECT_TRUE(Deadline(clock, -7).Expired()) << "a negative span is no span";
}

TEST(ClockSeam, TheClientHandsOutTheClockItWasGiven) {
  qp::frame::ComPtr<IMailClient> client;
  ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
  // GetClock and SetClockForTesting are reached through the class, not the interface. The cast
  // holds because CreateObject was asked for a CMailClient.
  auto* impl = static_cast<CMailClient*>(client.get());
  EXPECT_EQ(&impl->GetClock(), &qp::client::SystemClock());
  qp::test::FakeClock fake;
  impl->SetClockForTesting(&fake);
  EXPECT_EQ(&impl->GetClock(), &fake);
  // Null brings the system clock back. It also keeps the client from pointing at the local fake,
  // which is destroyed before the client.
  impl->SetClockForTesting(nullptr);
  EXPECT_EQ(&impl->GetClock(), &qp::client::SystemClock());
}

TEST(ClockRealTime, SleepWaitsAndTheClockIsSteady) {
  qp::client::Clock& clock = qp::client::SystemClock();
  int64_t before = clock.NowMillis();
  clock.SleepMillis(30);
  int64_t after = clock.NowMillis();
  EXPECT_GE(after - before, 30);
  // Zero and negative lengths must return without harm; the only demand is that time has not gone
  // back.
  clock.SleepMillis(0);
  clock.SleepMillis(-5);
  EXPECT_GE(clock.NowMillis(), after);
}

// The receive pause lasts its time on a quiet socket and ends as soon as
// data is there; a fake clock only sleeps.
TEST(ClockRealTime, PauseUntilReadableEndsOnData) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  qp::client::Clock& clock = qp::client::SystemClock();
  int64_t before = clock.NowMillis();
  EXPECT_FALSE(clock.PauseUntilReadable(pair[0], 30));
  EXPECT_GE(clock.NowMillis() - before, 30);
  // One byte at the peer makes pair[0] readable. Nothing reads it, so the second pause finds it
  // waiting.
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  before = clock.NowMillis();
  EXPECT_TRUE(clock.PauseUntilReadable(pair[0], 5000));
  EXPECT_LT(clock.NowMillis() - before, 4000) << "the pause ends on data, well before its length";
  ::close(pair[0]);
  ::close(pair[1]);

  qp::test::FakeClock fake;
  int64_t start = fake.NowMillis();
  // -1 is no descriptor, so the answer cannot come from a socket: the fake moves 5 ms, counts one
  // sleep and reports no data.
  EXPECT_FALSE(fake.PauseUntilReadable(-1, 5));
  EXPECT_EQ(fake.NowMillis() - start, 5);
  EXPECT_EQ(fake.sleeps, 1);
}

TEST(ClockRealTime, DeadlineOnTheRealClockExpires) {
  // The loop asks again after each sleep, so a sleep that ends a little early leads to another
  // short one instead of a failure.
  Deadline shortWait(qp::client::SystemClock(), 20);
  while (!shortWait.Expired()) qp::client::SystemClock().SleepMillis(shortWait.RemainingMillis());
  EXPECT_EQ(shortWait.RemainingMillis(), 0);
}

}  // namespace
