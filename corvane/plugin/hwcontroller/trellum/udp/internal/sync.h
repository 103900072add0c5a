// Hand-over primitives of the transport: the bounded frame queue between the
// read loop and the dispatch loop, a processor's one-frame reply slot, and the
// request lock whose acquire gives up after a deadline.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <utility>

#include "zel/cpu_relax.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::udp::internal {

// A FIFO of at most `capacity` items. Push waits for room; Pop waits for an
// item. After Close both return at once (Pop still hands out what is left).
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  bool Push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;
  bool closed_ = false;
};

// Holds at most one frame. A newer frame replaces one that no request took,
// so the loop that puts it never waits here.
template <class T>
class ReplySlot {
 public:
  void Put(T item) {
    {
      std::lock_guard lock(mu_);
      item_ = std::move(item);
      filled_.store(true, std::memory_order_release);
    }
    // Woken after the lock is free, so the request does not wake only to
    // wait for it.
    ready_.notify_one();
  }

  // Drops a frame left over from an earlier request.
  void Clear() {
    std::lock_guard lock(mu_);
    item_.reset();
    filled_.store(false, std::memory_order_relaxed);
  }

  // The frame, once there, or nothing after `timeout` or Close.
  //
  // A console answers within tens of microseconds, about what it costs to
  // put a sleeping thread back on a core; so the request first watches the
  // slot for a short while and only then sleeps on the condition.
  std::optional<T> Wait(std::chrono::nanoseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto spinUntil = start + std::min<std::chrono::nanoseconds>(timeout, kSpin);
    while (!filled_.load(std::memory_order_acquire) && !closed_.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < spinUntil) {
      zel::CpuRelax();
    }
    std::unique_lock lock(mu_);
    ready_.wait_until(lock, start + timeout, [&] { return closed_ || item_.has_value(); });
    std::optional<T> out = std::move(item_);
    item_.reset();
    filled_.store(false, std::memory_order_relaxed);
    return out;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_.store(true, std::memory_order_relaxed);
    ready_.notify_all();
  }

 private:
  static constexpr std::chrono::microseconds kSpin{100};

  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<T> item_;
  // Atomic so that the spinning request reads them without the lock.
  std::atomic<bool> closed_{false};
  std::atomic<bool> filled_{false};  // item_ holds a frame
};

// The deadline of a lock acquire ran out.
inline const zel::Error& ErrDeadlineExceeded() {
  static const zel::Error err("context deadline exceeded");
  return err;
}

// A lock of weight 1 whose acquire gives up after a time-out.
class Weighted {
 public:
  zel::Error Acquire(std::chrono::nanoseconds timeout) {
    if (sem_.try_acquire_for(timeout)) return {};
    return ErrDeadlineExceeded();
  }
  void Release() { sem_.release(); }

 private:
  std::binary_semaphore sem_{1};
};

// Releases a Weighted lock at the end of a scope.
class WeightedHold {
 public:
  explicit WeightedHold(Weighted& w) : w_(w) {}
  ~WeightedHold() { w_.Release(); }
  WeightedHold(const WeightedHold&) = delete;
  WeightedHold& operator=(const WeightedHold&) = delete;

 private:
  Weighted& w_;
};

}  // namespace corvane::hwcontroller::trellum::udp::internal
