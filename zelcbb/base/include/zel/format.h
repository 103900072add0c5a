// Printf-style formatting with the verbs of the system's log and error texts.
//
//   zel::Format("set tag %v failed: %+v", tag, err)
//   zel::Errorf("open %s: %w", path, err)      // wraps err
//
// The rules are Go's fmt package's. Verbs: %v (default form), %+v (records
// with field names), %#v (source-like form with the type), %T (type name),
// %s, %q, %d, %b, %o, %x, %X, %U, %t, %f, %F, %e, %E, %g, %G, %c, %w, %%;
// flags + - # 0 and space; widths and precisions (%02d, %.2f, %-8s, %*d).
// An argument that no verb took is appended as "%!(EXTRA int=1, string=x)";
// a verb with no argument left prints "%!d(MISSING)"; a verb that does not
// suit its argument prints "%!d(string=x)".
//
// Default forms: floats as Go prints float64 (0.5, 1e+06, 1e-05), lists and
// arrays as [a b c], maps as map[k:v] in key order, optional values as their
// value or <nil>, errors as their text or <nil>, byte strings as [1 2 3]
// (%s and %x print them as text and hex), std::chrono durations as 1.5ms,
// 2.003s, 1m30s. A type with a member `String()` (or a free `String(v)` found
// by argument-dependent lookup, for enums) prints that text for %v and %s.
//
// A type joins by specialising zel::Formatter<T> with
//   static void Append(std::string& out, const T& value, const FormatSpec& spec);
// and, for %T, zel::TypeNameOf<T> (zel/type_name.h). Records with a field
// table get both from zel/record.h; zel::List, zel::Bytes and
// zel::json::Value from their headers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "zel/result.h"
#include "zel/type_name.h"

namespace zel {

struct FormatSpec {
  char verb = 'v';
  bool plus = false;   // '+'
  bool sharp = false;  // '#'
  bool minus = false;  // '-'
  bool zero = false;   // '0'
  bool space = false;  // ' '
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  int depth = 0;       // 0 for an argument, 1 and more inside lists and records
};

template <class T, class Enable = void>
struct Formatter;  // specialised per type

class FormatArg {
 public:
  template <class T>
  FormatArg(const T& value)  // NOLINT: implicit by design
      : ptr_(&value), append_(&AppendImpl<T>), type_name_(&::zel::TypeName<T>) {
    if constexpr (std::is_same_v<T, Error>) error_ = &value;
    if constexpr (std::is_integral_v<T>) {
      int_ = static_cast<long long>(value);
      is_int_ = true;
    }
  }

  void Append(std::string& out, const FormatSpec& spec) const { append_(out, ptr_, spec); }
  // The argument's type name, as %T prints it.
  std::string TypeName() const { return type_name_(); }
  // For '*' widths and precisions: the argument as an integer, if it is one.
  bool AsInt(long long& v) const {
    v = int_;
    return is_int_;
  }
  // The argument as an error when it is one (for %w), else nullptr.
  const Error* AsError() const { return error_; }

 private:
  template <class T>
  static void AppendImpl(std::string& out, const void* p, const FormatSpec& spec) {
    Formatter<T>::Append(out, *static_cast<const T*>(p), spec);
  }

  const void* ptr_;
  void (*append_)(std::string&, const void*, const FormatSpec&);
  std::string (*type_name_)();
  const Error* error_ = nullptr;
  long long int_ = 0;
  bool is_int_ = false;
};

// Formats with already erased arguments.
std::string VFormat(std::string_view format, std::span<const FormatArg> args);
// As VFormat; the result wraps the first argument that a %w took.
Error VErrorf(std::string_view format, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VFormat(format, {});
  } else {
    const FormatArg erased[] = {FormatArg(args)...};
    return VFormat(format, erased);
  }
}

template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VErrorf(format, {});
  } else {
    const FormatArg erased[] = {FormatArg(args)...};
    return VErrorf(format, erased);
  }
}

}  // namespace zel

#include "zel/format_builtin.h"  // IWYU pragma: export
