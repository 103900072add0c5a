// Formatter specialisations for the standard types. Included by zel/format.h.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace zel {

namespace format_detail {
void AppendSigned(std::string& out, long long v, const FormatSpec& spec);
void AppendUnsigned(std::string& out, unsigned long long v, const FormatSpec& spec);
void AppendFloat(std::string& out, double v, const FormatSpec& spec);
void AppendText(std::string& out, std::string_view v, const FormatSpec& spec);
void AppendBool(std::string& out, bool v, const FormatSpec& spec);
}  // namespace format_detail

template <>
struct Formatter<bool> {
  static void Append(std::string& out, bool v, const FormatSpec& spec) {
    format_detail::AppendBool(out, v, spec);
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Append(std::string& out, T v, const FormatSpec& spec) {
    if constexpr (std::is_signed_v<T>) {
      format_detail::AppendSigned(out, static_cast<long long>(v), spec);
    } else {
      format_detail::AppendUnsigned(out, static_cast<unsigned long long>(v), spec);
    }
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Append(std::string& out, T v, const FormatSpec& spec) {
    format_detail::AppendFloat(out, static_cast<double>(v), spec);
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view> &&
                                     !std::is_same_v<T, std::nullptr_t>>> {
  static void Append(std::string& out, const T& v, const FormatSpec& spec) {
    format_detail::AppendText(out, std::string_view(v), spec);
  }
};

template <>
struct Formatter<Error> {
  static void Append(std::string& out, const Error& v, const FormatSpec& spec) {
    format_detail::AppendText(out, v ? std::string_view(v.Text()) : std::string_view("<nil>"), spec);
  }
};

}  // namespace zel
