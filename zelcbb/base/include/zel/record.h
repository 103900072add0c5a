// Records: plain structs with a field table.
//
//   struct Light {
//     static constexpr std::string_view TypeName = "model.Light";  // optional
//     int64_t Index = 0;
//     std::string Name;
//     zel::List<LightItem> Items;    // JSON null until filled
//     zel::Bytes Data;               // Base64 text; null when never set
//     std::optional<int32_t> Level;  // null when empty
//     Base Common;                   // embedded: members flattened in place
//     bool operator==(const Light&) const = default;
//     static constexpr auto Fields() {
//       return std::tuple{
//           zel::Field("Index", &Light::Index, "index"),
//           zel::Field("Name", &Light::Name, "name", zel::OmitEmpty),
//           zel::Field("Items", &Light::Items, "items"),
//           zel::Field("Data", &Light::Data, "data"),
//           zel::Field("Level", &Light::Level, "level"),
//           zel::Embed("Common", &Light::Common),
//       };
//     }
//   };
//
// Field(go-name, member, json-key [, options]): the go-name is what %+v and
// %#v print; an empty json-key means the go-name is the key; "-" keeps the
// field out of JSON (it still prints). Embed(go-name, member) embeds a record
// (or a std::optional of one): its JSON members appear flattened at that
// place; %v prints it as a nested record. The table lists fields in their
// JSON order.
//
// With the table a record gets: %v {1 abc} / %+v {Index:1 Name:abc} / %#v
// model.Light{Index:1, Name:"abc"} (this header), JSON writing and reading
// (zel/json.h), and a generic walk for other mappers (VisitFields below).
// Equality and deep copies are the struct's own value semantics.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zel/format.h"
#include "zel/json_value.h"
#include "zel/list.h"

namespace zel {

struct FieldOptions {
  unsigned bits = 0;
  constexpr FieldOptions operator|(FieldOptions o) const { return FieldOptions{bits | o.bits}; }
  constexpr bool Has(FieldOptions o) const { return o.bits != 0 && (bits & o.bits) == o.bits; }
  friend constexpr bool operator==(FieldOptions, FieldOptions) = default;
};

// Leave the JSON member out when the value is false, 0, empty text, an empty
// or null list, byte string or map, an empty optional or a null Value.
inline constexpr FieldOptions OmitEmpty{1u};

template <class C, class M>
struct FieldDef {
  using Class = C;
  using Type = M;
  static constexpr bool kEmbedded = false;

  std::string_view name;
  M C::*member;
  std::string_view key;
  FieldOptions options;

  // The JSON key: the given key, or the go-name when none was given.
  constexpr std::string_view JsonKey() const { return key.empty() ? name : key; }
  constexpr bool InJson() const { return key != "-"; }
};

template <class C, class M>
struct EmbedDef {
  using Class = C;
  using Type = M;
  static constexpr bool kEmbedded = true;

  std::string_view name;
  M C::*member;
  std::string_view key;  // always empty
  FieldOptions options;

  constexpr std::string_view JsonKey() const { return {}; }
  constexpr bool InJson() const { return true; }
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view name, M C::*member, std::string_view key = {},
                               FieldOptions options = {}) {
  return FieldDef<C, M>{name, member, key, options};
}

template <class C, class M>
constexpr EmbedDef<C, M> Embed(std::string_view name, M C::*member) {
  return EmbedDef<C, M>{name, member, {}, {}};
}

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
using FieldsTuple = std::remove_cvref_t<decltype(T::Fields())>;

template <class T>
constexpr std::size_t kFieldCount = std::tuple_size_v<FieldsTuple<T>>;

template <class T, std::size_t I>
using DefAt = std::remove_cvref_t<std::tuple_element_t<I, FieldsTuple<T>>>;

}  // namespace record_detail

// What a visitor learns about one field.
struct FieldInfo {
  std::string_view name;  // go-name
  std::string_view key;   // JSON key (the go-name when none was given); empty for Embed
  FieldOptions options;
  bool embedded = false;  // an Embed entry
  bool in_json = true;    // false for the key "-"
};

// Calls f(def) for every entry of T's field table, in order; def is the
// constexpr FieldDef / EmbedDef (def.name, def.key, def.options, def.member,
// decltype(def)::Type, decltype(def)::kEmbedded).
template <Record T, class F>
constexpr void ForEachFieldDef(F&& f) {
  constexpr auto defs = T::Fields();
  std::apply([&](const auto&... d) { (f(d), ...); }, defs);
}

// Calls f(const FieldInfo&, member&) for every entry of the table, in order;
// an Embed entry is visited once with the embedded record as the member.
// Works on const and mutable records. A mapper walks a record like this:
//
//   zel::VisitFields(light, [&](const zel::FieldInfo& f, auto& value) {
//     if (f.embedded) { /* recurse, or use VisitFieldsFlat */ }
//     columns.push_back(ToColumn(f.key, value));
//   });
template <class R, class F>
  requires Record<std::remove_cvref_t<R>>
void VisitFields(R&& rec, F&& f) {
  using T = std::remove_cvref_t<R>;
  ForEachFieldDef<T>([&](const auto& d) {
    const FieldInfo info{d.name, d.JsonKey(), d.options, std::remove_cvref_t<decltype(d)>::kEmbedded,
                         d.InJson()};
    f(info, rec.*(d.member));
  });
}

// As VisitFields, but the fields of a plainly embedded record are visited in
// its place instead of the record itself (recursively); an embedded
// std::optional record is still visited as one entry.
template <class R, class F>
  requires Record<std::remove_cvref_t<R>>
void VisitFieldsFlat(R&& rec, F&& f) {
  VisitFields(rec, [&](const FieldInfo& info, auto& value) {
    using M = std::remove_cvref_t<decltype(value)>;
    if constexpr (Record<M>) {
      if (info.embedded) {
        VisitFieldsFlat(value, f);
        return;
      }
    }
    f(info, value);
  });
}

template <class T>
struct Formatter<T, std::enable_if_t<Record<T>>> {
  static void Append(std::string& out, const T& v, const FormatSpec& spec) {
    const bool sharp_v = spec.verb == 'v' && spec.sharp;
    if constexpr (HasStringMethod<T>) {
      if (!sharp_v && format_detail::IsStringVerb(spec.verb)) {
        format_detail::AppendText(out, std::string_view(v.String()), spec);
        return;
      }
    }
    if (sharp_v) out += TypeName<T>();
    out += '{';
    const FormatSpec inner = format_detail::Inner(spec);
    bool first = true;
    VisitFields(v, [&](const FieldInfo& f, const auto& value) {
      if (!first) out += sharp_v ? ", " : " ";
      first = false;
      if (sharp_v || spec.plus) {
        out += f.name;
        out += ':';
      }
      using M = std::remove_cvref_t<decltype(value)>;
      Formatter<M>::Append(out, value, inner);
    });
    out += '}';
  }
};

}  // namespace zel
