// zel.toml as a document: reading with toml++, writing by hand so that the
// layout is the one the tools promise (fixed key order, one element a line).
#include "zel/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "toml_tables.h"
#include "zel/format.h"

namespace zel::config {
namespace {

using tomlread::Tables;
using tomlread::TextField;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const toml::node* Member(const toml::table& table, std::string_view key, bool fold) {
  if (!fold) return table.get(key);
  const std::string want = Lower(key);
  for (const auto& [k, node] : table) {
    if (Lower(k.str()) == want) return &node;
  }
  return nullptr;
}

Error Texts(const toml::table& root, std::string_view key, bool fold,
            std::vector<std::string>& out) {
  const toml::node* node = Member(root, key, fold);
  if (node == nullptr) return {};
  const toml::array* array = node->as_array();
  if (array == nullptr) return Errorf("%s must be an array of texts", key);
  for (const auto& item : *array) {
    const auto* text = item.as_string();
    if (text == nullptr) return Errorf("%s must be an array of texts", key);
    out.push_back(text->get());
  }
  return {};
}

Error Objects(const toml::table& root, bool fold, std::vector<Object>& out) {
  const toml::node* node = Member(root, "objects", fold);
  if (node == nullptr) return {};
  const toml::table* objects = node->as_table();
  if (objects == nullptr) return Error("objects must be a table");
  auto tables = Tables(Member(*objects, "object", fold), "objects.object");
  if (!tables.ok()) return tables.error();
  int index = 0;
  for (const toml::table* t : *tables) {
    const std::string where = Format("objects.object #%d", ++index);
    Object o;
    if (Error e = TextField(*t, "componentID", where, o.componentID)) return e;
    if (Error e = TextField(*t, "objectName", where, o.objectName)) return e;
    if (Error e = TextField(*t, "initParm", where, o.initParm)) return e;
    out.push_back(std::move(o));
  }
  return {};
}

std::string ValueText(const toml::node& node) {
  if (const auto* s = node.as_string()) return QuoteText(s->get());
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* a = node.as_array()) {
    std::string out = "[";
    for (size_t k = 0; k < a->size(); ++k) {
      if (k > 0) out += ", ";
      out += ValueText((*a)[k]);
    }
    return out + "]";
  }
  std::ostringstream text;
  text << toml::toml_formatter(node, toml::format_flags::none);
  return text.str();
}

bool SourceBefore(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

Error Free(const toml::table& root, std::string_view key, bool fold, std::vector<FreeTable>& out) {
  auto tables = Tables(Member(root, key, fold), key);
  if (!tables.ok()) return tables.error();
  for (const toml::table* t : *tables) {
    std::vector<std::pair<const toml::key*, const toml::node*>> members;
    for (const auto& [k, node] : *t) members.emplace_back(&k, &node);
    // toml++ keeps keys sorted; the file's order comes from their positions.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      return SourceBefore(a.first->source().begin, b.first->source().begin);
    });
    FreeTable table;
    for (const auto& [k, node] : members) table.entries.emplace_back(k->str(), ValueText(*node));
    out.push_back(std::move(table));
  }
  return {};
}

bool BareKey(std::string_view key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

void TextArray(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  out += key;
  if (items.empty()) {
    out += " = []\n";
    return;
  }
  out += " = [\n";
  for (const auto& item : items) out += "  " + QuoteText(item) + ",\n";
  out += "]\n";
}

void FreeTables(std::string& out, std::string_view key, const std::vector<FreeTable>& tables) {
  for (const auto& table : tables) {
    out += "\n[[" + std::string(key) + "]]\n";
    for (const auto& [k, v] : table.entries) {
      out += (BareKey(k) ? k : QuoteText(k)) + " = " + v + "\n";
    }
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == '\'' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
  });
  if (plain && text.find('"') != std::string_view::npos) return "'" + std::string(text) + "'";
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += Format("\\u%04x", static_cast<int>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

Result<Document> ParseDocument(std::string_view text, std::string_view source,
                               ReadOptions options) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return Errorf("parse %s: %s (line %d, column %d)", source, std::string(e.description()),
                  static_cast<int>(where.line), static_cast<int>(where.column));
  }
  const bool fold = options.foldKeyCase;
  Document doc;
  Error err = Texts(root, "soPlugins", fold, doc.soPlugins);
  if (!err) err = Texts(root, "sourcePlugins", fold, doc.sourcePlugins);
  if (!err) err = Objects(root, fold, doc.objects);
  if (!err) err = Free(root, "logger", fold, doc.logger);
  if (!err) err = Free(root, "appender", fold, doc.appender);
  if (err) return Errorf("%s: %v", source, err);
  return doc;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errorf("open %s: %s", path, std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Errorf("read %s failed", path);
  return text.str();
}

Result<Document> ReadDocument(const std::string& path, ReadOptions options) {
  auto text = ReadWholeFile(path);
  if (!text.ok()) return text.error();
  return ParseDocument(*text, path, options);
}

std::string EncodeDocument(const Document& doc) {
  std::string out;
  TextArray(out, "soPlugins", doc.soPlugins);
  TextArray(out, "sourcePlugins", doc.sourcePlugins);
  out += "\n[objects]\n";
  for (const auto& o : doc.objects) {
    out += "\n  [[objects.object]]\n";
    out += "  componentID = " + QuoteText(o.componentID) + "\n";
    out += "  objectName = " + QuoteText(o.objectName) + "\n";
    out += "  initParm = " + QuoteText(o.initParm) + "\n";
  }
  FreeTables(out, "logger", doc.logger);
  FreeTables(out, "appender", doc.appender);
  return out;
}

Error WriteFileAtomically(const std::string& path, std::string_view text) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Errorf("create temporary file for %s: %s", path, std::strerror(errno));
  Error err;
  size_t done = 0;
  while (!err && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = Errorf("write %s: %s", temp, std::strerror(errno));
    else
      done += static_cast<size_t>(n);
  }
  if (!err && ::fchmod(fd, 0644) != 0) err = Errorf("chmod %s: %s", temp, std::strerror(errno));
  if (!err && ::fsync(fd) != 0) err = Errorf("sync %s: %s", temp, std::strerror(errno));
  if (::close(fd) != 0 && !err) err = Errorf("close %s: %s", temp, std::strerror(errno));
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) {
    err = Errorf("rename %s to %s: %s", temp, path, std::strerror(errno));
  }
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace zel::config
