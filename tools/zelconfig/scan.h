// The plugin-source scanner of zelconfig: a small C++ lexer with byte
// ranges, and the recognisers of the registration idioms (component ID and
// object name constants, injections, plugin registrations).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace zelconfig {

struct Token {
  enum Kind { kIdent, kString, kChar, kNumber, kPunct };
  Kind kind = kPunct;
  size_t begin = 0;  // byte range in the file
  size_t end = 0;
  std::string_view text;
  std::string value;  // a plain string literal's content
};

// Comments and preprocessor lines are skipped; unterminated literals or
// comments and unbalanced brackets are errors.
zel::Result<std::vector<Token>> Lex(std::string_view source);

// A string literal found in a file, with its byte range.
struct Literal {
  std::string value;
  size_t begin = 0;
  size_t end = 0;
  bool found = false;
};

struct FileComponent {
  Literal componentID;
  Literal objectName;
  size_t insertAt = 0;     // just after the ComponentID declaration
  std::string indent;      // of that declaration's line
  std::string specifiers;  // what precedes the name: "inline constexpr std::string_view "
};

struct Injection {
  std::vector<std::string> type;   // as written
  std::vector<std::string> scope;  // the enclosing namespaces
  std::string field;
  Literal name;
};

struct PluginCall {
  std::vector<std::vector<std::string>> components;  // qualified names as written
  std::vector<std::string> scope;                    // the enclosing namespaces
  std::vector<std::string> nonStandard;              // element texts
  bool invalidType = false;                          // .components not a list
};

struct FileScan {
  std::vector<FileComponent> components;
  std::vector<Injection> injections;
  std::vector<PluginCall> plugins;
};

zel::Result<FileScan> ScanSource(std::string_view source);

}  // namespace zelconfig
