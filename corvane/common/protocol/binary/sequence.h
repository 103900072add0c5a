// The frame sequence counter a codec shares across its process.
#pragma once

#include <mutex>

namespace corvane::protocol::binary {

// Starts at 1 and is incremented before use, so the first number handed out
// is 2; when the incremented value reaches `limit` it goes back to 1.
template <class T>
class SequenceCounter {
 public:
  explicit constexpr SequenceCounter(T limit) noexcept : limit_(limit) {}

  T Next() {
    std::lock_guard lock(mu_);
    ++value_;
    if (value_ >= limit_) value_ = 1;
    return value_;
  }

  // Sets the value held (the next number is value + 1, or 1 at the limit).
  // For tests of the wrap-around.
  void Set(T value) {
    std::lock_guard lock(mu_);
    value_ = value < limit_ ? value : T(1);
  }

 private:
  std::mutex mu_;
  T value_ = 1;
  const T limit_;
};

}  // namespace corvane::protocol::binary
