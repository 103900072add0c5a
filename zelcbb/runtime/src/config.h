// zel.toml as plain records (toml++ stays inside config.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zel/result.h"

namespace zel::internal {

struct ObjectConfig {
  std::string componentID = {};
  std::string objectName = {};
  std::string initParm = {};
};

struct AppenderConfig {
  std::string name = {};
  std::string type = {};  // "console" or "file"
  std::string path = {};
  std::string target = {};  // console: "stdout" or "stderr"
  std::string pattern = {};
  int64_t maxSize = 0;
  int64_t maxBackups = 0;
};

struct LoggerConfig {
  std::string name = {};
  std::string objectName = {};
  std::string level = "info";
  std::string flushLevel = "error";
  std::vector<std::string> appenders = {};
};

struct Config {
  std::vector<std::string> soPlugins = {};
  std::vector<std::string> sourcePlugins = {};
  std::vector<ObjectConfig> objects;
  std::vector<LoggerConfig> loggers;
  std::vector<AppenderConfig> appenders;
};

Result<Config> ParseConfigFile(const std::string& path);
Result<Config> ParseConfigText(std::string_view text, std::string_view source);

}  // namespace zel::internal
