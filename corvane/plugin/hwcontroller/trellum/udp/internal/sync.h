// Hand-over primitives of the transport: the bounded frame queue between the
// read loop and the dispatch loop, a processor's one-frame reply slot, and the
// request lock whose acquire gives up after a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <utility>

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
    }
    // Woken after the lock is free, so the request does not wake only to
    // wait for it.
    ready_.notify_one();
  }

  // Drops a frame left over from an earlier request.
  void Clear() {
    std::lock_guard lock(mu_);
    item_.reset();
  }

  // The frame, once there, or nothing after `timeout` or Close.
  std::optional<T> Wait(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || item_.has_value(); });
    std::optional<T> out = std::move(item_);
    item_.reset();
    return out;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<T> item_;
  bool closed_ = false;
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
