// Small toml++ readers shared by the zel.toml readers (private to zelcbb).
#pragma once

#include <toml++/toml.h>

#include <string>
#include <string_view>
#include <vector>

#include "zel/format.h"
#include "zel/result.h"

namespace zel::tomlread {

// Tables of an array of tables; absent is an empty list.
inline Result<std::vector<const toml::table*>> Tables(const toml::node* node,
                                                      std::string_view where) {
  std::vector<const toml::table*> out;
  if (node == nullptr) return out;
  const toml::array* array = node->as_array();
  if (array == nullptr) return Errorf("%s must be an array of tables", where);
  for (const auto& item : *array) {
    const auto* table = item.as_table();
    if (table == nullptr) return Errorf("%s must be an array of tables", where);
    out.push_back(table);
  }
  return out;
}

// A text member; absent is fine, another kind is an error.
inline Error TextField(const toml::table& table, std::string_view key, std::string_view where,
                       std::string& out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* text = node->as_string();
  if (text == nullptr) return Errorf("%s: %s must be a text", where, key);
  out = text->get();
  return {};
}

}  // namespace zel::tomlread
