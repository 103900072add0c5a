// Printf-style formatting with the verbs of the system's log and error texts.
//
//   zel::Format("set tag %v failed: %+v", tag, err)
//   zel::Errorf("open %s: %w", path, err)      // wraps err
//
// Verbs: %v (default form), %+v (with field names), %#v (source-like form
// with the type), %T, %s, %q, %d, %x, %X, %t, %f, %c, %w, %%; flags + - # 0
// and space; widths and precisions (%02d, %.2f, %-8s). An argument that no
// verb took is appended as "%!(EXTRA type=value)"; a verb with no argument
// left prints "%!v(MISSING)".
//
// A type joins by specialising zel::Formatter<T> with
//   static void Append(std::string& out, const T& value, const FormatSpec& spec);
// Records with a field table get one from zel/record.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "zel/result.h"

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
};

template <class T, class Enable = void>
struct Formatter;  // specialised per type

class FormatArg {
 public:
  template <class T>
  FormatArg(const T& value)  // NOLINT: implicit by design
      : ptr_(&value), append_(&AppendImpl<T>) {
    if constexpr (std::is_same_v<T, Error>) error_ = &value;
  }

  void Append(std::string& out, const FormatSpec& spec) const { append_(out, ptr_, spec); }
  // The argument as an error when it is one (for %w), else nullptr.
  const Error* AsError() const { return error_; }

 private:
  template <class T>
  static void AppendImpl(std::string& out, const void* p, const FormatSpec& spec) {
    Formatter<T>::Append(out, *static_cast<const T*>(p), spec);
  }

  const void* ptr_;
  void (*append_)(std::string&, const void*, const FormatSpec&);
  const Error* error_ = nullptr;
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
