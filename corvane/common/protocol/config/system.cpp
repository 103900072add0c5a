#include "corvane/common/protocol/config/system.h"

#include <toml++/toml.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "zel/format.h"

namespace corvane::protocol::config {
namespace {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<zel::List<T>> : std::true_type {
  using Element = T;
};

std::string_view KindName(const toml::node& node) {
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

zel::Error Mismatch(const std::string& key, const toml::node& node, std::string_view want) {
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

template <class R>
zel::Error ReadTable(const toml::table& table, const std::string& prefix, R& rec) {
  zel::Error err;
  zel::VisitFields(rec, [&](const zel::FieldInfo& f, auto& member) {
    if (err) return;
    const toml::node* node = table.get(f.key);
    if (node == nullptr) return;
    err = ReadValue(*node, prefix + std::string(f.key), member);
  });
  return err;
}

template <class R>
toml::table WriteTable(const R& rec);

template <class M>
void WriteValue(toml::table& table, std::string_view key, const M& value) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool> ||
                std::is_same_v<M, int64_t>) {
    table.insert_or_assign(key, value);
  } else if constexpr (IsList<M>::value) {
    if (value.IsNull()) return;  // a list never filled has no key, so it reads back as null
    toml::array arr;
    for (const auto& item : value) {
      if constexpr (zel::Record<typename IsList<M>::Element>) {
        arr.push_back(WriteTable(item));
      } else {
        arr.push_back(item);
      }
    }
    table.insert_or_assign(key, std::move(arr));
  } else {
    table.insert_or_assign(key, WriteTable(value));
  }
}

template <class R>
toml::table WriteTable(const R& rec) {
  toml::table table;
  zel::VisitFields(
      rec, [&](const zel::FieldInfo& f, const auto& member) { WriteValue(table, f.key, member); });
  return table;
}

}  // namespace

zel::Result<SystemConfig> DecodeSystemConfig(std::string_view text) {
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return zel::Errorf("toml: line %d (column %d): %s",
                       static_cast<long long>(e.source().begin.line),
                       static_cast<long long>(e.source().begin.column), e.description());
  }
  SystemConfig cfg;
  if (zel::Error err = ReadTable(parsed, "", cfg)) return err;
  return cfg;
}

std::string EncodeSystemConfig(const SystemConfig& cfg) {
  std::ostringstream out;
  out << toml::toml_formatter(WriteTable(cfg)) << '\n';
  return out.str();
}

}  // namespace corvane::protocol::config
