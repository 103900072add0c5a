// Formatter specialisations for the standard types. Included by zel/format.h.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zel {

// A type with a field table (see zel/record.h).
template <class T>
concept Record = requires { T::Fields(); };

// A type whose String() gives its default text form (Go's Stringer).
template <class T>
concept HasStringMethod = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string_view>;
};

namespace format_detail {

void AppendSigned(std::string& out, long long v, const FormatSpec& spec, std::string_view type);
void AppendUnsigned(std::string& out, unsigned long long v, const FormatSpec& spec,
                    std::string_view type);
inline void AppendSigned(std::string& out, long long v, const FormatSpec& spec) {
  AppendSigned(out, v, spec, "int");
}
inline void AppendUnsigned(std::string& out, unsigned long long v, const FormatSpec& spec) {
  AppendUnsigned(out, v, spec, "uint");
}
// bits: 64 for double, 32 for float (shortest forms differ).
void AppendFloat(std::string& out, double v, const FormatSpec& spec, int bits = 64);
void AppendText(std::string& out, std::string_view v, const FormatSpec& spec);
void AppendBool(std::string& out, bool v, const FormatSpec& spec);
// A byte string: [1 2 3] for %v and %d, text for %s, hex for %x, quoted for
// %q; %#v prints `type{0x1, 0x2}` or `type(nil)`.
void AppendBytes(std::string& out, std::span<const std::uint8_t> v, bool is_null,
                 std::string_view type, const FormatSpec& spec);
// A duration in nanoseconds as Go's time.Duration prints it (1.5ms, 1m30s).
void AppendDuration(std::string& out, long long nanos, const FormatSpec& spec);
// "<nil>" for %v and %s, "%!d(<nil>)" for other verbs.
void AppendNil(std::string& out, const FormatSpec& spec);
// "%!d(type=value)".
void AppendBadVerb(std::string& out, const FormatSpec& spec, std::string_view type,
                   std::string_view value);
// Go's time.Duration text of a number of nanoseconds.
std::string DurationText(long long nanos);

// The FormatSpec an element inside a list, map or record is printed with.
inline FormatSpec Inner(const FormatSpec& spec) {
  FormatSpec s = spec;
  ++s.depth;
  return s;
}

template <class T>
void AppendValue(std::string& out, const T& v, const FormatSpec& spec) {
  Formatter<T>::Append(out, v, spec);
}

// [a b c], or with %#v `type{a, b, c}` / `type(nil)`.
template <class It>
void AppendSequence(std::string& out, It begin, It end, bool is_null, std::string (*type)(),
                    const FormatSpec& spec) {
  using Elem = std::remove_cvref_t<decltype(*begin)>;
  const bool sharp_v = spec.verb == 'v' && spec.sharp;
  if (sharp_v) {
    out += type();
    if (is_null) {
      out += "(nil)";
      return;
    }
    out += '{';
  } else {
    out += '[';
  }
  const FormatSpec inner = Inner(spec);
  bool first = true;
  for (It it = begin; it != end; ++it) {
    if (!first) out += sharp_v ? ", " : " ";
    first = false;
    AppendValue<Elem>(out, *it, inner);
  }
  out += sharp_v ? '}' : ']';
}

// map[k:v ...] in the order given (callers pass sorted entries), or with %#v
// `type{k:v, ...}`.
template <class It>
void AppendMapEntries(std::string& out, It begin, It end, std::string (*type)(),
                      const FormatSpec& spec) {
  const bool sharp_v = spec.verb == 'v' && spec.sharp;
  if (sharp_v) {
    out += type();
    out += '{';
  } else {
    out += "map[";
  }
  const FormatSpec inner = Inner(spec);
  bool first = true;
  for (It it = begin; it != end; ++it) {
    if (!first) out += sharp_v ? ", " : " ";
    first = false;
    using K = std::remove_cvref_t<decltype((*it)->first)>;
    using V = std::remove_cvref_t<decltype((*it)->second)>;
    AppendValue<K>(out, (*it)->first, inner);
    out += ':';
    AppendValue<V>(out, (*it)->second, inner);
  }
  out += sharp_v ? '}' : ']';
}

constexpr bool IsStringVerb(char verb) {
  return verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X';
}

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
      format_detail::AppendSigned(out, static_cast<long long>(v), spec, TypeName<T>());
    } else {
      format_detail::AppendUnsigned(out, static_cast<unsigned long long>(v), spec, TypeName<T>());
    }
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Append(std::string& out, T v, const FormatSpec& spec) {
    format_detail::AppendFloat(out, static_cast<double>(v), spec,
                               std::is_same_v<T, float> ? 32 : 64);
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view> &&
                                     !std::is_same_v<T, std::nullptr_t> && !HasStringMethod<T>>> {
  static void Append(std::string& out, const T& v, const FormatSpec& spec) {
    if constexpr (std::is_pointer_v<T>) {
      if (v == nullptr) return format_detail::AppendNil(out, spec);
    }
    format_detail::AppendText(out, std::string_view(v), spec);
  }
};

template <>
struct Formatter<std::nullptr_t> {
  static void Append(std::string& out, std::nullptr_t, const FormatSpec& spec) {
    format_detail::AppendNil(out, spec);
  }
};

template <>
struct TypeNameOf<Error> {
  static std::string Get() { return "*errors.errorString"; }
};

template <>
struct Formatter<Error> {
  static void Append(std::string& out, const Error& v, const FormatSpec& spec) {
    if (!v) {
      format_detail::AppendNil(out, spec);
    } else if (spec.verb == 'v' && spec.sharp) {
      out += "&errors.errorString{s:";
      FormatSpec quoted;
      quoted.verb = 'q';
      format_detail::AppendText(out, v.Text(), quoted);
      out += '}';
    } else if (format_detail::IsStringVerb(spec.verb)) {
      format_detail::AppendText(out, v.Text(), spec);
    } else {
      format_detail::AppendBadVerb(out, spec, "*errors.errorString", v.Text());
    }
  }
};

// Enumerations print their number, or the text of a free String(v) found by
// argument-dependent lookup.
template <class T>
struct Formatter<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void Append(std::string& out, T v, const FormatSpec& spec) {
    if constexpr (requires { std::string_view(String(v)); }) {
      if (format_detail::IsStringVerb(spec.verb) && !(spec.verb == 'v' && spec.sharp)) {
        format_detail::AppendText(out, std::string_view(String(v)), spec);
        return;
      }
    }
    using U = std::underlying_type_t<T>;
    if constexpr (std::is_signed_v<U>) {
      format_detail::AppendSigned(out, static_cast<long long>(v), spec, TypeName<T>());
    } else {
      format_detail::AppendUnsigned(out, static_cast<unsigned long long>(v), spec, TypeName<T>());
    }
  }
};

// Other class types with a String() method (records handle it themselves).
template <class T>
struct Formatter<T, std::enable_if_t<HasStringMethod<T> && !Record<T> && std::is_class_v<T>>> {
  static void Append(std::string& out, const T& v, const FormatSpec& spec) {
    format_detail::AppendText(out, std::string_view(v.String()), spec);
  }
};

template <class T>
struct TypeNameOf<std::optional<T>> {
  static std::string Get() { return "*" + TypeName<T>(); }
};

// An optional value plays the part of a pointer: empty prints <nil>.
template <class T>
struct Formatter<std::optional<T>> {
  static void Append(std::string& out, const std::optional<T>& v, const FormatSpec& spec) {
    if (v) {
      Formatter<T>::Append(out, *v, spec);
    } else if (spec.verb == 'v' && spec.sharp) {
      out += "(" + TypeName<std::optional<T>>() + ")(nil)";
    } else {
      format_detail::AppendNil(out, spec);
    }
  }
};

template <class T, class A>
struct TypeNameOf<std::vector<T, A>> {
  static std::string Get() { return "[]" + TypeName<T>(); }
};

template <class T, class A>
struct Formatter<std::vector<T, A>> {
  static void Append(std::string& out, const std::vector<T, A>& v, const FormatSpec& spec) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      format_detail::AppendBytes(out, std::span<const std::uint8_t>(v.data(), v.size()), false,
                                 spec.depth == 0 ? "[]byte" : "[]uint8", spec);
    } else {
      format_detail::AppendSequence(out, v.begin(), v.end(), false,
                                    &TypeName<std::vector<T, A>>, spec);
    }
  }
};

template <class T, std::size_t N>
struct TypeNameOf<std::array<T, N>> {
  static std::string Get() { return "[" + std::to_string(N) + "]" + TypeName<T>(); }
};

template <class T, std::size_t N>
struct Formatter<std::array<T, N>> {
  static void Append(std::string& out, const std::array<T, N>& v, const FormatSpec& spec) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      format_detail::AppendBytes(out, std::span<const std::uint8_t>(v.data(), v.size()), false,
                                 TypeName<std::array<T, N>>(), spec);
    } else {
      format_detail::AppendSequence(out, v.begin(), v.end(), false,
                                    &TypeName<std::array<T, N>>, spec);
    }
  }
};

template <class K, class V, class C, class A>
struct TypeNameOf<std::map<K, V, C, A>> {
  static std::string Get() { return "map[" + TypeName<K>() + "]" + TypeName<V>(); }
};

template <class K, class V, class C, class A>
struct Formatter<std::map<K, V, C, A>> {
  static void Append(std::string& out, const std::map<K, V, C, A>& v, const FormatSpec& spec) {
    std::vector<const std::pair<const K, V>*> entries;
    entries.reserve(v.size());
    for (const auto& e : v) entries.push_back(&e);
    format_detail::AppendMapEntries(out, entries.begin(), entries.end(),
                                    &TypeName<std::map<K, V, C, A>>, spec);
  }
};

template <class K, class V, class H, class E, class A>
struct TypeNameOf<std::unordered_map<K, V, H, E, A>> {
  static std::string Get() { return "map[" + TypeName<K>() + "]" + TypeName<V>(); }
};

// Printed in key order, as Go prints maps.
template <class K, class V, class H, class E, class A>
struct Formatter<std::unordered_map<K, V, H, E, A>> {
  static void Append(std::string& out, const std::unordered_map<K, V, H, E, A>& v,
                     const FormatSpec& spec) {
    std::vector<const std::pair<const K, V>*> entries;
    entries.reserve(v.size());
    for (const auto& e : v) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    format_detail::AppendMapEntries(out, entries.begin(), entries.end(),
                                    &TypeName<std::unordered_map<K, V, H, E, A>>, spec);
  }
};

template <class R, class P>
struct TypeNameOf<std::chrono::duration<R, P>> {
  static std::string Get() { return "time.Duration"; }
};

template <class R, class P>
struct Formatter<std::chrono::duration<R, P>> {
  static void Append(std::string& out, const std::chrono::duration<R, P>& v,
                     const FormatSpec& spec) {
    const long long ns =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count());
    format_detail::AppendDuration(out, ns, spec);
  }
};

}  // namespace zel
