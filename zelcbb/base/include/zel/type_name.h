// Type names in the style the system's texts use: int, string, float64,
// []int, map[string]int, *int32, model.Light.
//
// They appear in %T, %#v, "%!(EXTRA type=value)", "%!d(string=x)" and in the
// JSON decoder's "cannot unmarshal string into Go struct field
// Light.index of type int" errors.
//
//   zel::TypeName<int32_t>()          // "int32"
//   zel::TypeName<zel::List<Light>>() // "[]model.Light"
//
// int64_t is "int" (the records' plain integer), other integers carry their
// width (int32, uint8, ...). A record is named by its static member
// `TypeName` when it has one (static constexpr std::string_view TypeName =
// "model.Light";), otherwise by its innermost namespace and class name
// (corvane::model::Light -> model.Light). Other types join by specialising
// zel::TypeNameOf<T> with `static std::string Get();`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zel {

template <class T, class Enable = void>
struct TypeNameOf;

template <class T>
std::string TypeName() {
  return TypeNameOf<std::remove_cvref_t<T>>::Get();
}

namespace type_name_detail {

// The compiler's qualified name of T, e.g. "corvane::model::Light".
template <class T>
constexpr std::string_view RawName() {
#if defined(__clang__) || defined(__GNUC__)
  std::string_view p = __PRETTY_FUNCTION__;
  const std::size_t start = p.find("T = ");
  if (start == std::string_view::npos) return "?";
  p.remove_prefix(start + 4);
  const std::size_t end = p.find_first_of(";]");
  return p.substr(0, end);
#else
  return "?";
#endif
}

// "a::b::Light" -> "b.Light"; "Light" -> "Light"; anonymous namespaces and
// template arguments are kept as they come.
std::string GoStyleName(std::string_view qualified);

template <class T>
concept HasTypeNameMember = requires {
  { T::TypeName } -> std::convertible_to<std::string_view>;
};

}  // namespace type_name_detail

template <class T, class Enable>
struct TypeNameOf {
  static std::string Get() {
    if constexpr (std::is_same_v<T, bool>) {
      return "bool";
    } else if constexpr (std::is_same_v<T, char>) {
      return "int8";
    } else if constexpr (std::is_integral_v<T>) {
      constexpr int bits = 8 * sizeof(T);
      if constexpr (std::is_signed_v<T>) {
        return bits == 64 ? "int" : "int" + std::to_string(bits);
      } else {
        return "uint" + std::to_string(bits);
      }
    } else if constexpr (std::is_same_v<T, float>) {
      return "float32";
    } else if constexpr (std::is_floating_point_v<T>) {
      return "float64";
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return "<nil>";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return "string";
    } else if constexpr (type_name_detail::HasTypeNameMember<T>) {
      return std::string(std::string_view(T::TypeName));
    } else {
      return type_name_detail::GoStyleName(type_name_detail::RawName<T>());
    }
  }
};

}  // namespace zel
