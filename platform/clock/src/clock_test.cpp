#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::clock {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, SleepersWakeWhenTimeReachesDeadline) {
  auto clock = std::make_shared<ManualClock>();
  std::atomic<bool> woke{false};
  std::jthread sleeper([&] {
    EXPECT_TRUE(clock->SleepFor(2s));
    woke = true;
  });
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  clock->Advance(1999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  clock->Advance(1ms);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(UnixMillis(*clock), 1700000000000 + 2000);
}

TEST(ManualClockTest, StopEndsSleepAtOnce) {
  auto clock = std::make_shared<ManualClock>();
  std::stop_source stop;
  std::jthread sleeper([&] { EXPECT_FALSE(clock->SleepFor(1h, stop.get_token())); });
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  stop.request_stop();
  sleeper.join();
  EXPECT_EQ(clock->Sleepers(), 0);
}

TEST(TickerTest, FixedRateDropsMissedTicks) {
  auto clock = std::make_shared<ManualClock>();
  Ticker ticker(clock, 2s);
  std::atomic<int> ticks{0};
  std::stop_source stop;
  std::jthread loop([&] {
    while (ticker.Wait(stop.get_token())) ++ticks;
  });
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  clock->Advance(2s);  // tick 1
  // The loop may still count as a sleeper before it woke, so wait for the tick.
  for (int i = 0; i < 500 && ticks < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  EXPECT_EQ(ticks, 1);
  stop.request_stop();
  loop.join();

  // A caller that comes back after 7 s (ticks at 4, 6 and 8 s missed... at
  // 2+7=9 s) gets one tick at once, then the next grid point (10 s).
  Ticker grid(clock, 2s);    // grid from 2 s: ticks at 4, 6, 8, 10 ...
  clock->Advance(7s);        // now 9 s
  EXPECT_TRUE(grid.Wait());  // the pending tick, at once
  std::atomic<bool> second{false};
  std::jthread next([&] {
    EXPECT_TRUE(grid.Wait());
    second = true;
  });
  ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
  clock->Advance(999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second);
  clock->Advance(1ms);  // 10 s
  next.join();
  EXPECT_TRUE(second);
}

TEST(RealClockTest, SleepsAndStops) {
  auto clock = RealClock();
  auto start = clock->Now();
  EXPECT_TRUE(clock->SleepFor(20ms));
  EXPECT_GE(clock->Now() - start, 20ms);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(clock->SleepFor(1h, stop.get_token()));
}

}  // namespace
}  // namespace platform::clock
