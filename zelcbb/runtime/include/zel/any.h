// zel::Any: the type-erased, copyable value that messages carry.
//
//   auto msg = zel::AllocMessage();
//   msg->SetData(std::vector<Light>{...});
//   ...
//   const auto* lights = zel::AnyCast<std::vector<Light>>(msg->GetData());
//   if (lights == nullptr) return zel::ReplyError(zel::Error("data type error"));
//
// Text literals and string views are stored as std::string, so a receiver
// always checks for std::string when it expects text.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zel {

class Any {
 public:
  Any() noexcept = default;

  template <class T, class D = std::decay_t<T>,
            class = std::enable_if_t<!std::is_same_v<D, Any> && !std::is_same_v<D, std::any>>>
  Any(T&& value)  // NOLINT: implicit by design, like std::any
      : value_(Store(std::forward<T>(value))) {}

  bool has_value() const noexcept { return value_.has_value(); }
  const std::type_info& type() const noexcept { return value_.type(); }
  void reset() noexcept { value_.reset(); }

  template <class T>
  const T* get() const noexcept {
    return std::any_cast<T>(&value_);
  }
  template <class T>
  T* get() noexcept {
    return std::any_cast<T>(&value_);
  }

 private:
  template <class T>
  static std::any Store(T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                  std::is_same_v<D, std::string_view>) {
      return std::any(std::string(value));
    } else {
      return std::any(std::forward<T>(value));
    }
  }

  std::any value_;
};

// The held value when it is a T, else nullptr.
template <class T>
const T* AnyCast(const Any& any) noexcept {
  return any.get<T>();
}
template <class T>
T* AnyCast(Any& any) noexcept {
  return any.get<T>();
}

}  // namespace zel
