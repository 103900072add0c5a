// Independent copies of values.
//
//   Device kept = corvane::util::deepcopy::Copy(device);
//
// Records are value types, so copying one copies its contents. Copy goes
// further where a plain copy would share: the targets of shared and unique
// pointers are copied into new objects (a null pointer stays null), and
// optionals, vectors and maps are copied element by element, so a pointer
// inside them gets its own target too. A type with a member DeepCopy() that
// returns the same type is copied through it. Polymorphic pointees without
// DeepCopy cannot be copied by their dynamic type and stay shared. std::any
// copies the value it holds. Values with cycles are not supported.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::util::deepcopy {

// The hook: a type offering `T DeepCopy() const`.
template <class T>
concept Interface = requires(const T& v) {
  { v.DeepCopy() } -> std::convertible_to<T>;
};

template <class T>
T Copy(const T& src);

namespace detail {

template <class T>
struct Copier {
  static T Do(const T& v) { return v; }
};

template <class T>
std::shared_ptr<T> CopyTarget(const T& target) {
  using U = std::remove_const_t<T>;
  if constexpr (Interface<U>) {
    return std::make_shared<U>(target.DeepCopy());
  } else {
    return std::make_shared<U>(Copy<U>(target));
  }
}

template <class T>
struct Copier<std::shared_ptr<T>> {
  static std::shared_ptr<T> Do(const std::shared_ptr<T>& p) {
    if constexpr (std::is_polymorphic_v<T> ||
                  !std::is_copy_constructible_v<std::remove_const_t<T>>) {
      return p;
    } else {
      if (!p) return nullptr;
      return CopyTarget<T>(*p);
    }
  }
};

template <class T>
struct Copier<std::unique_ptr<T>> {
  static std::unique_ptr<T> Do(const std::unique_ptr<T>& p) {
    if (!p) return nullptr;
    return std::make_unique<T>(Copy<T>(*p));
  }
};

template <class T>
struct Copier<std::optional<T>> {
  static std::optional<T> Do(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return Copy<T>(*v);
  }
};

template <class T, class A>
struct Copier<std::vector<T, A>> {
  static std::vector<T, A> Do(const std::vector<T, A>& v) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      return v;
    } else {
      std::vector<T, A> out;
      out.reserve(v.capacity());
      for (const auto& e : v) out.push_back(Copy<T>(e));
      return out;
    }
  }
};

template <class K, class V, class C, class A>
struct Copier<std::map<K, V, C, A>> {
  static std::map<K, V, C, A> Do(const std::map<K, V, C, A>& m) {
    std::map<K, V, C, A> out;
    for (const auto& [k, v] : m) out.emplace(Copy<K>(k), Copy<V>(v));
    return out;
  }
};

template <class K, class V, class H, class E, class A>
struct Copier<std::unordered_map<K, V, H, E, A>> {
  static std::unordered_map<K, V, H, E, A> Do(const std::unordered_map<K, V, H, E, A>& m) {
    std::unordered_map<K, V, H, E, A> out;
    out.reserve(m.size());
    for (const auto& [k, v] : m) out.emplace(Copy<K>(k), Copy<V>(v));
    return out;
  }
};

}  // namespace detail

template <class T>
T Copy(const T& src) {
  if constexpr (Interface<T>) {
    return src.DeepCopy();
  } else {
    return detail::Copier<T>::Do(src);
  }
}

}  // namespace corvane::util::deepcopy
