// XML names of the configuration records.
//
// A record that is read from XML lists its members with their XML paths:
//
//   struct Network {
//     int64_t SilkScreenName = 0;
//     std::string Name;
//     static constexpr auto XmlFields() {
//       return std::tuple{xml::Attr("SilkScreenName", &Network::SilkScreenName),
//                         xml::Attr("Name", &Network::Name)};
//     }
//   };
//
// Path forms (relative to the record's own element):
//   Attr("A", &R::m)             attribute A of the element
//   Elem("A/B", &R::m)           element B inside A: a nested record, or the
//                                text content of B for a number or text
//   Elem("A/B", &R::list)        every element B inside A, for a zel::List
//   Elem("A/B/@V", &R::list)     attribute V of every element B inside A
//   Embed(&R::group)             a nested record whose names sit on this element
//   Base<G>()                    the names of the base record G, on this element
//
// A missing element or attribute leaves its member as it was (zero, empty).
#pragma once

#include <string_view>
#include <tuple>

namespace corvane::protocol::config::xml {

enum class Kind { Attr, Elem, Embed };

template <class C, class M>
struct XmlField {
  using Class = C;
  using Type = M;
  Kind kind;
  std::string_view path;
  M C::*member;
};

template <class C, class M>
constexpr XmlField<C, M> Attr(std::string_view name, M C::*member) {
  return {Kind::Attr, name, member};
}
template <class C, class M>
constexpr XmlField<C, M> Elem(std::string_view path, M C::*member) {
  return {Kind::Elem, path, member};
}
template <class C, class M>
constexpr XmlField<C, M> Embed(M C::*member) {
  return {Kind::Embed, {}, member};
}

// The names of a base record, read from this element (groups such as
// SupportInfo that several records share).
template <class B>
struct XmlBase {
  using Type = B;
  static constexpr bool kBase = true;
};
template <class B>
constexpr XmlBase<B> Base() {
  return {};
}

template <class T>
concept XmlRecord = requires {
  T::XmlFields();
};

}  // namespace corvane::protocol::config::xml
