// The .reg text form: parsing into changes, writing a tree back out, and
// the key-path rules shared by the store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry::internal {

// One change of a parsed file, in file order.
struct Change {
  enum Kind { CreateKey, DeleteTree, SetValue, DeleteValue } kind;
  std::vector<std::string> path;  // root (canonical name) first
  Value value;                    // SetValue: the value; DeleteValue: its name
};

// Splits "<root>\\a\\b" into {"HKEY_LOCAL_MACHINE", "a", "b"}; the root may
// be given by its short name; empty parts fail.
zel::Result<std::vector<std::string>> SplitPath(std::string_view path);
std::string JoinPath(const std::vector<std::string>& path);

// ASCII case-insensitive equality of key and value names.
bool SameName(std::string_view a, std::string_view b);

// Parses a whole registry file (bytes as read: UTF-8 or UTF-16 with a
// byte-order mark). Errors: "line <n>: <what>".
zel::Result<std::vector<Change>> ParseRegFile(std::string_view bytes);

// The text lines of one key in .reg form: "[path]" then its values.
void WriteKey(std::string& out, const std::string& path, const std::vector<Value>& values);
inline constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

}  // namespace platform::registry::internal
