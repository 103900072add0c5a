// Error values and results.
//
// Operations that give "a result and an error value" return zel::Result<T>;
// operations that give only an error value return zel::Error. As with the
// (value, error) pairs the system was designed around, a Result may carry a
// value together with an error (a partial list read before a failure, a
// fallback mode given with the error that forced it).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zel {

class Error {
 public:
  // No error.
  Error() noexcept = default;
  // A new error with its own identity.
  explicit Error(std::string text);
  // A new error whose text is `text` and which wraps `cause` (as %w does):
  // Is() looks through it.
  Error(std::string text, Error cause);

  // True when this holds an error.
  explicit operator bool() const noexcept { return rep_ != nullptr; }
  bool ok() const noexcept { return rep_ == nullptr; }

  // The error's text; empty when there is no error.
  const std::string& Text() const noexcept;
  // The wrapped error, or a no-error value.
  const Error& Unwrap() const noexcept;
  // True when this error, or one it wraps, is `target` (identity, not text).
  // Named errors that callers recognise are constants compared with Is().
  bool Is(const Error& target) const noexcept;
  // Identity: two values are equal when they are copies of the same error.
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.rep_ == b.rep_; }

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

struct Error::Rep {
  std::string text;
  Error cause;
};

inline Error::Error(std::string text)
    : rep_(std::make_shared<const Rep>(Rep{std::move(text), Error()})) {}
inline Error::Error(std::string text, Error cause)
    : rep_(std::make_shared<const Rep>(Rep{std::move(text), std::move(cause)})) {}

inline const std::string& Error::Text() const noexcept {
  static const std::string empty;
  return rep_ ? rep_->text : empty;
}

inline const Error& Error::Unwrap() const noexcept {
  static const Error none;
  return rep_ ? rep_->cause : none;
}

inline bool Error::Is(const Error& target) const noexcept {
  if (!target.rep_) return !rep_;
  for (const Error* e = this; e->rep_; e = &e->rep_->cause) {
    if (e->rep_ == target.rep_) return true;
  }
  return false;
}

// A value and an error value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result() = default;
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  Result(T value, Error error) : value_(std::move(value)), error_(std::move(error)) {}

  bool ok() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return ok(); }
  const Error& error() const noexcept { return error_; }

  T& value() & noexcept { return value_; }
  const T& value() const& noexcept { return value_; }
  T&& value() && noexcept { return std::move(value_); }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  T& operator*() & noexcept { return value_; }
  const T& operator*() const& noexcept { return value_; }

 private:
  T value_{};
  Error error_;
};

}  // namespace zel
