// Clocks and timers for periodic work, injectable so that tests run fast.
//
//   std::shared_ptr<platform::clock::IClock> clock = platform::clock::RealClock();
//   platform::clock::Ticker ticker(clock, std::chrono::seconds(2));
//   while (ticker.Wait(stop)) Poll();         // false once `stop` is requested
//
// In tests:
//   auto clock = std::make_shared<platform::clock::ManualClock>();
//   ... start the task with `clock` ...
//   ASSERT_TRUE(clock->WaitForSleepers(1, std::chrono::seconds(5)));  // task is waiting
//   clock->Advance(std::chrono::seconds(2));                           // one tick
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace platform::clock {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class IClock {
 public:
  virtual ~IClock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual TimePoint Now() const = 0;
  // Wall-clock time.
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
  // Blocks until Now() >= deadline (true) or until `stop` is requested
  // (false, at once).
  virtual bool SleepUntil(TimePoint deadline, std::stop_token stop = {}) = 0;
  bool SleepFor(Duration d, std::stop_token stop = {}) {
    return SleepUntil(Now() + d, std::move(stop));
  }
};

// The process's real clocks (shared).
std::shared_ptr<IClock> RealClock();

// A clock that moves only when told to. Sleepers wake when Advance or Set
// moves the time to or past their deadline. Wall time moves with it.
class ManualClock final : public IClock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                           std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));

  TimePoint Now() const override;
  std::chrono::system_clock::time_point WallNow() const override;
  bool SleepUntil(TimePoint deadline, std::stop_token stop = {}) override;

  void Advance(Duration d);
  // Blocks (real time, at most `timeout`) until at least `n` callers are
  // sleeping; false on time-out.
  bool WaitForSleepers(int n, std::chrono::milliseconds timeout);
  int Sleepers() const;
  // How many sleeps have begun so far, and a wait (real time, at most
  // `timeout`) until more than `n` have: a periodic task that slept n times
  // has then done its next pass and sleeps again.
  int64_t SleepCalls() const;
  bool WaitForSleepCalls(int64_t n, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  Duration elapsed_{};
  std::chrono::system_clock::time_point wallStart_;
  int sleepers_ = 0;
  int64_t sleepCalls_ = 0;
};

// A fixed-rate ticker like Go's time.Ticker: ticks at start + k * period; a
// cycle that runs past a tick makes the next Wait return at once, and missed
// ticks are dropped, not accumulated.
class Ticker {
 public:
  Ticker(std::shared_ptr<IClock> clock, Duration period);
  // Waits for the next tick; false when `stop` was requested.
  bool Wait(std::stop_token stop = {});
  Duration Period() const { return period_; }

 private:
  std::shared_ptr<IClock> clock_;
  Duration period_;
  TimePoint next_;
};

// Milliseconds since the Unix epoch of the clock's wall time.
int64_t UnixMillis(const IClock& clock);

}  // namespace platform::clock
