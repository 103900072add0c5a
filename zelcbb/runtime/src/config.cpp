// Reading zel.toml.
#include "config.h"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>

#include "toml_tables.h"
#include "zel/config_file.h"
#include "zel/format.h"

namespace zel::internal {
namespace {

using tomlread::TextField;


Error IntField(const toml::table& table, std::string_view key, std::string_view where,
               int64_t& out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* number = node->as_integer();
  if (number == nullptr) return Errorf("%s: %s must be an integer", where, key);
  out = number->get();
  return {};
}

Result<std::vector<const toml::table*>> Tables(const toml::table& root, std::string_view key,
                                               std::string_view where) {
  return tomlread::Tables(root.get(key), where);
}

// The plugin lists and objects come from the document model the tools share.
Error ReadObjects(const config::Document& doc, Config& config) {
  config.soPlugins = doc.soPlugins;
  config.sourcePlugins = doc.sourcePlugins;
  int index = 0;
  for (const config::Object& o : doc.objects) {
    const std::string where = Format("objects.object #%d", ++index);
    if (o.componentID.empty()) return Errorf("%s has no componentID", where);
    if (o.objectName.empty()) return Errorf("%s (%s) has no objectName", where, o.componentID);
    config.objects.push_back(
        {.componentID = o.componentID, .objectName = o.objectName,
         .initParm = o.initParm.empty() ? "{}" : o.initParm});
  }
  return {};
}

Error ReadLogging(const toml::table& root, Config& config) {
  auto appenders = Tables(root, "appender", "appender");
  if (!appenders.ok()) return appenders.error();
  for (const toml::table* t : *appenders) {
    AppenderConfig a;
    if (Error e = TextField(*t, "name", "appender", a.name)) return e;
    const std::string where = "appender " + a.name;
    if (Error e = TextField(*t, "type", where, a.type)) return e;
    if (Error e = TextField(*t, "path", where, a.path)) return e;
    if (Error e = TextField(*t, "target", where, a.target)) return e;
    if (Error e = TextField(*t, "pattern", where, a.pattern)) return e;
    if (Error e = IntField(*t, "maxSize", where, a.maxSize)) return e;
    if (Error e = IntField(*t, "maxBackups", where, a.maxBackups)) return e;
    config.appenders.push_back(std::move(a));
  }
  auto loggers = Tables(root, "logger", "logger");
  if (!loggers.ok()) return loggers.error();
  for (const toml::table* t : *loggers) {
    LoggerConfig l;
    if (Error e = TextField(*t, "name", "logger", l.name)) return e;
    const std::string where = "logger " + l.name;
    if (Error e = TextField(*t, "objectName", where, l.objectName)) return e;
    for (const char* key : {"level", "flushLevel"}) {
      std::string& out = std::string_view(key) == "level" ? l.level : l.flushLevel;
      const toml::node* n = t->get(key);
      if (n == nullptr) continue;
      if (const auto* number = n->as_integer()) {
        out = std::to_string(number->get());
      } else if (Error e = TextField(*t, key, where, out)) {
        return e;
      }
    }
    if (const toml::node* n = t->get("appenders")) {
      const toml::array* array = n->as_array();
      if (array == nullptr) return Errorf("%s: appenders must be an array of texts", where);
      for (const auto& item : *array) {
        const auto* text = item.as_string();
        if (text == nullptr) return Errorf("%s: appenders must be an array of texts", where);
        l.appenders.push_back(text->get());
      }
    }
    config.loggers.push_back(std::move(l));
  }
  return {};
}

}  // namespace

Result<Config> ParseConfigText(std::string_view text, std::string_view source) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return Errorf("parse %s: %s (line %d, column %d)", source, std::string(e.description()),
                  static_cast<int>(where.line), static_cast<int>(where.column));
  }
  auto doc = config::ParseDocument(text, source);
  if (!doc.ok()) return doc.error();
  Config config;
  Error err = ReadObjects(*doc, config);
  if (!err) err = ReadLogging(root, config);
  if (err) return Errorf("%s: %v", source, err);
  return config;
}

Result<Config> ParseConfigFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errorf("open zel config %s failed", path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Errorf("read zel config %s failed", path);
  return ParseConfigText(text.str(), path);
}

}  // namespace zel::internal
