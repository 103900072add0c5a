// zel.toml as a document: the one model that the runtime reads and that the
// developer tools (zelconfig, quarvel) read and write. toml++ stays in the
// .cpp files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/result.h"

namespace zel::config {

struct Object {
  std::string componentID = {};
  std::string objectName = {};
  std::string initParm = {};
  bool operator==(const Object&) const = default;
};

// A logger or appender table kept as written: its keys in file order, each
// with its value rendered as TOML text. Unknown keys are kept too.
struct FreeTable {
  std::vector<std::pair<std::string, std::string>> entries = {};
  bool operator==(const FreeTable&) const = default;
};

struct Document {
  std::vector<std::string> soPlugins = {};
  std::vector<std::string> sourcePlugins = {};
  std::vector<Object> objects = {};
  std::vector<FreeTable> logger = {};
  std::vector<FreeTable> appender = {};
  bool operator==(const Document&) const = default;
};

struct ReadOptions {
  // Match the top-level keys without regard to case ("SourcePlugins").
  bool foldKeyCase = false;
};

// Parses the text; `source` names it in errors. An object's empty initParm
// stays empty here (the runtime and zelconfig each decide what it means).
Result<Document> ParseDocument(std::string_view text, std::string_view source,
                               ReadOptions options = {});
Result<Document> ReadDocument(const std::string& path, ReadOptions options = {});

// The file text: keys in the order soPlugins, sourcePlugins, objects, logger,
// appender; two blanks of indentation per nesting level; every array element
// on a line of its own. Equal documents give equal bytes.
std::string EncodeDocument(const Document& document);

// TOML form of one text: a literal string when it holds no quote or control
// character that needs escaping inside one and has a double quote (JSON init
// parameters read best so), else a basic string.
std::string QuoteText(std::string_view text);

// Replaces the file's content through a temporary file in the same directory
// and a rename (permissions 0644): a failure leaves the old file whole.
Error WriteFileAtomically(const std::string& path, std::string_view text);

Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace zel::config
