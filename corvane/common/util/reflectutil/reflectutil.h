// Whether a value equals the zero value of its own type.
//
//   IsZeroOfUnderlyingType(0) == true;  IsZeroOfUnderlyingType(std::string("x")) == false
//
// Absent values count as zero: null pointers, empty optionals, empty std::any,
// nullptr. A pointer to a zero value is not zero (it is not absent). Other
// values are compared with == against T{}, so records with a defaulted
// operator== compare field by field and containers element by element.
#pragma once

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane::util::reflectutil {

template <class T>
bool IsZeroOfUnderlyingType(const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return true;
  } else if constexpr (std::is_pointer_v<T>) {
    return v == nullptr;
  } else if constexpr (std::is_same_v<T, std::any>) {
    return !v.has_value();
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v == nullptr; }) {
    return v == nullptr;  // smart pointers
  } else {
    return v == T{};
  }
}

}  // namespace corvane::util::reflectutil
