#include "platform/clock/clock.h"

#include <thread>

namespace platform::clock {
namespace {

class Real final : public IClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point WallNow() const override {
    return std::chrono::system_clock::now();
  }
  bool SleepUntil(TimePoint deadline, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<IClock> RealClock() {
  static const std::shared_ptr<IClock> clock = std::make_shared<Real>();
  return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

TimePoint ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return TimePoint(elapsed_);
}

std::chrono::system_clock::time_point ManualClock::WallNow() const {
  std::lock_guard lock(mu_);
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
}

bool ManualClock::SleepUntil(TimePoint deadline, std::stop_token stop) {
  std::unique_lock lock(mu_);
  ++sleepers_;
  ++sleepCalls_;
  cv_.notify_all();
  bool reached = cv_.wait(lock, stop, [&] { return TimePoint(elapsed_) >= deadline; });
  --sleepers_;
  cv_.notify_all();
  return reached;
}

void ManualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  elapsed_ += d;
  cv_.notify_all();
}

bool ManualClock::WaitForSleepers(int n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

int64_t ManualClock::SleepCalls() const {
  std::lock_guard lock(mu_);
  return sleepCalls_;
}

bool ManualClock::WaitForSleepCalls(int64_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return sleepCalls_ > n; });
}

int ManualClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

Ticker::Ticker(std::shared_ptr<IClock> clock, Duration period)
    : clock_(std::move(clock)), period_(period), next_(clock_->Now() + period) {}

bool Ticker::Wait(std::stop_token stop) {
  if (stop.stop_requested()) return false;
  const TimePoint now = clock_->Now();
  if (next_ <= now) {
    // A tick passed while the caller worked: deliver it now and drop the
    // others that passed, keeping the grid.
    const auto missed = (now - next_) / period_ + 1;
    next_ += missed * period_;
    return true;
  }
  if (!clock_->SleepUntil(next_, stop)) return false;
  next_ += period_;
  return true;
}

int64_t UnixMillis(const IClock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallNow().time_since_epoch())
      .count();
}

}  // namespace platform::clock
