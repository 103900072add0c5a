// Reading and writing records as TOML by their field tables (runtime.toml of
// the service programs):
//
//   auto cfg = toml_record::Decode<SystemConfig>(text);   // unknown keys ignored
//   std::string text = toml_record::Encode(*cfg);
//
// Include it in .cpp files only: it brings in the TOML library.
#pragma once

#include <toml++/toml.h>

#include <cctype>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zel/format.h"
#include "zel/list.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::config::toml_record {
namespace detail {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<zel::List<T>> : std::true_type {
  using Element = T;
};

inline std::string_view KindName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    default:
      return "date-time";
  }
}

inline zel::Error Mismatch(const std::string& key, const toml::node& node, std::string_view want) {
  return zel::Errorf("toml: incompatible types: TOML key %q has type %s; destination has type %s",
                     key, KindName(node), want);
}

template <class R>
zel::Error ReadTable(const toml::table& table, const std::string& prefix, R& rec);

template <class M>
zel::Error ReadValue(const toml::node& node, const std::string& key, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    const auto* v = node.as_string();
    if (v == nullptr) return Mismatch(key, node, "string");
    out = v->get();
  } else if constexpr (std::is_same_v<M, bool>) {
    const auto* v = node.as_boolean();
    if (v == nullptr) return Mismatch(key, node, "bool");
    out = v->get();
  } else if constexpr (std::is_same_v<M, int64_t>) {
    const auto* v = node.as_integer();
    if (v == nullptr) return Mismatch(key, node, "int64");
    out = v->get();
  } else if constexpr (IsList<M>::value) {
    const auto* arr = node.as_array();
    if (arr == nullptr) return Mismatch(key, node, "slice");
    out = M::Empty();
    for (const toml::node& element : *arr) {
      typename IsList<M>::Element item{};
      if (zel::Error err = ReadValue(element, key, item)) return err;
      out.push_back(std::move(item));
    }
  } else {
    static_assert(zel::Record<M>);
    const auto* t = node.as_table();
    if (t == nullptr) return Mismatch(key, node, "struct");
    return ReadTable(*t, key + ".", out);
  }
  return {};
}

// A key written in another letter case, as the service programs' TOML
// reader accepts ("timer" for Timer); the exact spelling wins.
inline const toml::node* FindIgnoreCase(const toml::table& table, std::string_view key) {
  for (const auto& [k, node] : table) {
    const std::string_view name = k.str();
    if (name.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(key[i]));
    }
    if (same) return &node;
  }
  return nullptr;
}

template <class R>
zel::Error ReadTable(const toml::table& table, const std::string& prefix, R& rec) {
  zel::Error err;
  zel::VisitFields(rec, [&](const zel::FieldInfo& f, auto& member) {
    if (err) return;
    const toml::node* node = table.get(f.key);
    if (node == nullptr) node = FindIgnoreCase(table, f.key);
    if (node == nullptr) return;
    err = ReadValue(*node, prefix + std::string(f.key), member);
  });
  return err;
}

// Writes a record as TOML the way runtime.toml is laid out: keys in field
// order, a table's own keys before its sub-tables, each key and sub-table
// indented by two blanks per level of nesting, a blank line before every
// top-level table and every entry of a list of tables. A list never filled
// is left out (it reads back as null); an empty one is written as [].
class TomlWriter {
 public:
  template <class R>
  std::string Document(const R& rec) {
    Struct({}, rec);
    return std::move(out_);
  }

 private:
  using Key = std::vector<std::string_view>;

  template <class M>
  static constexpr bool IsTable() {
    return zel::Record<M>;
  }
  template <class M>
  static bool IsSubTable(const M& member) {
    if constexpr (IsList<M>::value) {
      return IsTable<typename IsList<M>::Element>() && !member.empty();
    } else {
      return IsTable<M>();
    }
  }

  void Newline() {
    if (!out_.empty()) out_ += '\n';
  }
  static std::string Indent(const Key& key) {
    return std::string(2 * (key.size() > 0 ? key.size() - 1 : 0), ' ');
  }
  static std::string Join(const Key& key) {
    std::string s;
    for (auto part : key) {
      if (!s.empty()) s += '.';
      s += part;
    }
    return s;
  }
  static Key With(Key key, std::string_view part) {
    key.push_back(part);
    return key;
  }

  static void Quote(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += zel::Format("\\u%04X", static_cast<int>(c));
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += '"';
  }

  template <class M>
  void Element(const M& value) {
    if constexpr (std::is_same_v<M, std::string>) {
      Quote(out_, value);
    } else if constexpr (std::is_same_v<M, bool>) {
      out_ += value ? "true" : "false";
    } else if constexpr (std::is_same_v<M, int64_t>) {
      out_ += std::to_string(value);
    } else if constexpr (IsList<M>::value) {
      // A list of tables comes here only when empty: entries are tables.
      out_ += '[';
      if constexpr (!IsTable<typename IsList<M>::Element>()) {
        bool first = true;
        for (const auto& item : value) {
          if (!first) out_ += ", ";
          first = false;
          Element(item);
        }
      }
      out_ += ']';
    }
  }

  template <class R>
  void Struct(const Key& key, const R& rec) {
    zel::VisitFields(rec, [&](const zel::FieldInfo& f, const auto& member) {
      using M = std::decay_t<decltype(member)>;
      if constexpr (IsList<M>::value) {
        if (member.IsNull()) return;
      }
      if (IsSubTable(member)) return;
      const Key k = With(key, f.key);
      out_ += Indent(k);
      out_ += f.key;
      out_ += " = ";
      Element(member);
      Newline();
    });
    zel::VisitFields(rec, [&](const zel::FieldInfo& f, const auto& member) {
      using M = std::decay_t<decltype(member)>;
      if (!IsSubTable(member)) return;
      const Key k = With(key, f.key);
      if constexpr (IsList<M>::value) {
        if constexpr (IsTable<typename IsList<M>::Element>()) {
          for (const auto& item : member) {
            Newline();
            out_ += Indent(k) + "[[" + Join(k) + "]]";
            Newline();
            Struct(k, item);
          }
        }
      } else if constexpr (IsTable<M>()) {
        if (k.size() == 1) Newline();
        out_ += Indent(k) + "[" + Join(k) + "]";
        Newline();
        Struct(k, member);
      }
    });
  }

  std::string out_;
};

}  // namespace detail

// Reads a whole TOML text into a record. Fails with the TOML reader's text
// for a syntax error, and with "toml: incompatible types: ..." for a key of
// the wrong kind.
template <class R>
zel::Result<R> Decode(std::string_view text) {
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return zel::Errorf("toml: line %d (column %d): %s",
                       static_cast<long long>(e.source().begin.line),
                       static_cast<long long>(e.source().begin.column), e.description());
  }
  R rec;
  if (zel::Error err = detail::ReadTable(parsed, "", rec)) return err;
  return rec;
}

// The record as TOML text, with the keys the reader uses, in field order;
// nested tables and their keys indented by two blanks per level.
template <class R>
std::string Encode(const R& rec) {
  return detail::TomlWriter().Document(rec);
}

}  // namespace corvane::protocol::config::toml_record
