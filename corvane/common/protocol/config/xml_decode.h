// Decoding XML into records with an XmlFields() table (xml_fields.h).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "corvane/common/protocol/config/xml_fields.h"
#include "zel/format.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::protocol::config::xml {

namespace detail {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<zel::List<T>> : std::true_type {
  using Element = T;
};

inline std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A scalar from its text. Empty text leaves the zero value; numbers that do
// not parse fail the decode, as a strict reader does.
template <class T>
zel::Error ParseScalar(std::string_view raw, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = std::string(raw);
    return {};
  } else {
    const std::string text(Trim(raw));
    if (text.empty()) {
      out = T{};
      return {};
    }
    char* end = nullptr;
    errno = 0;
    if constexpr (std::is_same_v<T, bool>) {
      if (text == "true" || text == "1") {
        out = true;
      } else if (text == "false" || text == "0") {
        out = false;
      } else {
        return zel::Errorf("strconv.ParseBool: parsing %q: invalid syntax", text);
      }
      return {};
    } else if constexpr (std::is_floating_point_v<T>) {
      const double v = std::strtod(text.c_str(), &end);
      if (end != text.c_str() + text.size() || errno == ERANGE) {
        return zel::Errorf("strconv.ParseFloat: parsing %q: invalid syntax", text);
      }
      out = static_cast<T>(v);
      return {};
    } else if constexpr (std::is_unsigned_v<T>) {
      const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
      if (end != text.c_str() + text.size() || errno == ERANGE || text[0] == '-' ||
          v > static_cast<unsigned long long>(static_cast<T>(-1))) {
        return zel::Errorf("strconv.ParseUint: parsing %q: invalid syntax", text);
      }
      out = static_cast<T>(v);
      return {};
    } else {
      static_assert(std::is_integral_v<T>);
      const long long v = std::strtoll(text.c_str(), &end, 10);
      if (end != text.c_str() + text.size() || errno == ERANGE ||
          v < static_cast<long long>(std::numeric_limits<T>::min()) ||
          v > static_cast<long long>(std::numeric_limits<T>::max())) {
        return zel::Errorf("strconv.ParseInt: parsing %q: invalid syntax", text);
      }
      out = static_cast<T>(v);
      return {};
    }
  }
}

// The element reached through all segments but the last; null when missing.
inline pugi::xml_node Descend(pugi::xml_node node, std::string_view path, std::string_view& last) {
  while (true) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) {
      last = path;
      return node;
    }
    node = node.child(std::string(path.substr(0, slash)).c_str());
    if (!node) return node;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace detail

template <XmlRecord T>
zel::Error Decode(pugi::xml_node node, T& rec);
template <class T, class F>
void DecodeField(pugi::xml_node node, T& rec, const F& f, zel::Error& err);

// A value from one element: a record by its table, a scalar by its text.
template <class M>
zel::Error DecodeElement(pugi::xml_node node, M& out) {
  if constexpr (XmlRecord<M>) {
    return Decode(node, out);
  } else {
    return detail::ParseScalar(node.child_value(), out);
  }
}

template <XmlRecord T>
zel::Error Decode(pugi::xml_node node, T& rec) {
  zel::Error err;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (err) return;
          using F = std::remove_cvref_t<decltype(f)>;
          if constexpr (requires { F::kBase; }) {
            err = Decode(node, static_cast<typename F::Type&>(rec));
          } else {
            DecodeField(node, rec, f, err);
          }
        };
        (one(field), ...);
      },
      T::XmlFields());
  return err;
}

template <class T, class F>
void DecodeField(pugi::xml_node node, T& rec, const F& f, zel::Error& err) {
  using M = typename std::remove_cvref_t<decltype(f)>::Type;
  M& member = rec.*(f.member);
  switch (f.kind) {
    case Kind::Embed:
      if constexpr (XmlRecord<M>) err = Decode(node, member);
      return;
    case Kind::Attr:
      if constexpr (!XmlRecord<M> && !detail::IsList<M>::value) {
        if (auto a = node.attribute(std::string(f.path).c_str())) {
          err = detail::ParseScalar(a.value(), member);
        }
      }
      return;
    case Kind::Elem:
      break;
  }
  std::string_view last;
  if constexpr (detail::IsList<M>::value) {
    using E = typename detail::IsList<M>::Element;
    std::string_view attr;
    std::string_view path = f.path;
    if (const auto at = path.find("/@"); at != std::string_view::npos) {
      attr = path.substr(at + 2);
      path = path.substr(0, at);
    }
    pugi::xml_node parent = detail::Descend(node, path, last);
    if (!parent) return;
    const std::string name(last);
    for (pugi::xml_node child : parent.children(name.c_str())) {
      E element{};
      if (!attr.empty()) {
        if constexpr (!XmlRecord<E>) {
          err = detail::ParseScalar(child.attribute(std::string(attr).c_str()).value(), element);
        }
      } else {
        err = DecodeElement(child, element);
      }
      if (err) return;
      member.push_back(std::move(element));
    }
  } else {
    pugi::xml_node parent = detail::Descend(node, f.path, last);
    if (!parent) return;
    pugi::xml_node child = parent.child(std::string(last).c_str());
    if (child) err = DecodeElement(child, member);
  }
}

// Parses a whole document whose root element must be `root`.
template <XmlRecord T>
zel::Error DecodeDocument(std::string_view text, std::string_view root, T& rec) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    return zel::Errorf("XML syntax error at offset %d: %s", static_cast<long long>(parsed.offset),
                       parsed.description());
  }
  pugi::xml_node top = doc.document_element();
  if (!top) return zel::Error("EOF");
  if (std::string_view(top.name()) != root) {
    return zel::Errorf("expected element type <%s> but have <%s>", root, top.name());
  }
  if constexpr (requires { rec.XMLName = std::string(); }) rec.XMLName = top.name();
  return Decode(top, rec);
}

}  // namespace corvane::protocol::config::xml
