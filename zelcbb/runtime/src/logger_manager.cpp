// The logger manager on spdlog.
//
// Every logger handed out is a ManagedLogger: a stable front whose spdlog
// logger, level and flush level are swapped when the set-up changes, so
// components may keep the pointer they took at ready for their whole life.
#include "logger_manager.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "zel/logger.h"

namespace zel {
namespace {

using internal::AppenderConfig;
using internal::LoggerConfig;

constexpr const char* kDefaultPattern = "[%Y-%m-%d %H:%M:%S.%e] [%L] [%n] %v";
constexpr std::string_view kDefaultName = "default";

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return spdlog::level::trace;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Warn:
      return spdlog::level::warn;
    case LogLevel::Error:
      return spdlog::level::err;
    case LogLevel::Fatal:
      return spdlog::level::critical;
    case LogLevel::Off:
      break;
  }
  return spdlog::level::off;
}

LogLevel FromSpd(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return LogLevel::Trace;
    case spdlog::level::debug:
      return LogLevel::Debug;
    case spdlog::level::info:
      return LogLevel::Info;
    case spdlog::level::warn:
      return LogLevel::Warn;
    case spdlog::level::err:
      return LogLevel::Error;
    case spdlog::level::critical:
      return LogLevel::Fatal;
    default:
      return LogLevel::Off;
  }
}

// %L in patterns: the system's level names (fatal rather than critical).
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name = LevelName(FromSpd(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

std::unique_ptr<spdlog::formatter> MakeFormatter(const std::string& pattern) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<LevelFlag>('L').set_pattern(pattern.empty() ? kDefaultPattern : pattern);
  return formatter;
}

spdlog::sink_ptr ConsoleSink(bool toStderr) {
  spdlog::sink_ptr sink;
  if (toStderr) {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  } else {
    sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  }
  sink->set_formatter(MakeFormatter(""));
  return sink;
}

struct Backend {
  std::shared_ptr<spdlog::logger> impl;
  LogLevel level = LogLevel::Info;
};

class ManagedLogger final : public ILogger {
 public:
  ManagedLogger(std::string name, std::string objectName)
      : name_(std::move(name)), objectName_(std::move(objectName)) {}

  bool Enabled(LogLevel level) const override {
    const int min = level_.load(std::memory_order_relaxed);
    return min != static_cast<int>(LogLevel::Off) && static_cast<int>(level) >= min &&
           level != LogLevel::Off;
  }
  void Write(LogLevel level, std::string_view text) override {
    std::shared_lock lock(mu_);
    if (impl_) impl_->log(ToSpd(level), spdlog::string_view_t(text.data(), text.size()));
  }
  void Flush() override {
    std::shared_lock lock(mu_);
    if (impl_) impl_->flush();
  }

  void Reset(Backend backend) {
    std::unique_lock lock(mu_);
    if (impl_) impl_->flush();
    impl_ = std::move(backend.impl);
    level_.store(static_cast<int>(backend.level), std::memory_order_relaxed);
  }

  const std::string& name() const { return name_; }
  const std::string& objectName() const { return objectName_; }

 private:
  const std::string name_;
  const std::string objectName_;
  std::atomic<int> level_{static_cast<int>(LogLevel::Info)};
  mutable std::shared_mutex mu_;
  std::shared_ptr<spdlog::logger> impl_;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

class LoggerManager {
 public:
  static LoggerManager& Get() {
    // Never destroyed: loggers may be used by threads still running at exit.
    static LoggerManager* manager = new LoggerManager();
    return *manager;
  }

  std::shared_ptr<ManagedLogger> Default() { return default_; }

  std::shared_ptr<ManagedLogger> Logger(std::string_view name, std::string_view objectName) {
    std::lock_guard lock(mu_);
    auto key = std::make_pair(std::string(name), std::string(objectName));
    auto it = loggers_.find(key);
    if (it != loggers_.end()) return it->second;
    const LoggerConfig* config = Find(name, objectName);
    if (config == nullptr) return default_;  // not configured: the default logger itself
    auto logger = std::make_shared<ManagedLogger>(key.first, key.second);
    logger->Reset(BackendFor(config));
    loggers_.emplace(std::move(key), logger);
    return logger;
  }

  Error Configure(const std::vector<LoggerConfig>& loggers,
                  const std::vector<AppenderConfig>& appenders) {
    std::map<std::string, spdlog::sink_ptr> sinks;
    for (const auto& a : appenders) {
      if (a.name.empty()) return Error("appender without name");
      auto sink = MakeSink(a);
      if (!sink.ok()) return sink.error();
      sinks[a.name] = *sink;
    }
    std::map<const LoggerConfig*, Backend> backends;
    for (const auto& l : loggers) {
      if (l.name.empty()) return Error("logger without name");
      auto backend = MakeBackend(l, sinks);
      if (!backend.ok()) return backend.error();
      backends[&l] = *backend;
    }

    std::lock_guard lock(mu_);
    configs_ = loggers;
    backends_.clear();
    for (size_t i = 0; i < loggers.size(); ++i) backends_.push_back(backends[&loggers[i]]);
    const LoggerConfig* def = Find(kDefaultName, "");
    default_->Reset(def ? BackendFor(def) : FallbackBackend(false));
    for (auto& [key, logger] : loggers_) {
      const LoggerConfig* config = Find(key.first, key.second);
      logger->Reset(config ? BackendFor(config) : DefaultBackend());
    }
    return {};
  }

  void Flush() {
    std::lock_guard lock(mu_);
    default_->Flush();
    for (auto& [key, logger] : loggers_) logger->Flush();
  }

  void Terminate() {
    std::lock_guard lock(mu_);
    configs_.clear();
    backends_.clear();
    // Reset flushes and drops the old spdlog loggers, closing their files.
    Backend fallback = FallbackBackend(true);
    default_->Reset(fallback);
    for (auto& [key, logger] : loggers_) logger->Reset(fallback);
  }

 private:
  LoggerManager() : default_(std::make_shared<ManagedLogger>(std::string(kDefaultName), "")) {
    default_->Reset(FallbackBackend(false));
    defaultBackend_ = FallbackBackend(false);
  }

  static Backend FallbackBackend(bool toStderr) {
    Backend b;
    b.impl = std::make_shared<spdlog::logger>(std::string(kDefaultName), ConsoleSink(toStderr));
    b.impl->set_level(spdlog::level::trace);
    b.impl->flush_on(spdlog::level::warn);
    b.level = LogLevel::Info;
    return b;
  }

  static Result<spdlog::sink_ptr> MakeSink(const AppenderConfig& a) {
    const std::string type = Lower(a.type.empty() ? "console" : a.type);
    spdlog::sink_ptr sink;
    try {
      if (type == "console") {
        const std::string target = Lower(a.target);
        if (!target.empty() && target != "stdout" && target != "stderr") {
          return Errorf("appender %s: unknown console target %s", a.name, a.target);
        }
        sink = ConsoleSink(target == "stderr");
      } else if (type == "file") {
        if (a.path.empty()) return Errorf("appender %s: file appender without path", a.name);
        if (a.maxSize > 0) {
          sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
              a.path, static_cast<size_t>(a.maxSize),
              static_cast<size_t>(std::max<int64_t>(a.maxBackups, 0)));
        } else {
          sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(a.path, false);
        }
      } else {
        return Errorf("appender %s: unknown type %s", a.name, a.type);
      }
    } catch (const std::exception& e) {
      return Errorf("appender %s: %s", a.name, e.what());
    }
    sink->set_formatter(MakeFormatter(a.pattern));
    return sink;
  }

  static Result<Backend> MakeBackend(const LoggerConfig& l,
                                     const std::map<std::string, spdlog::sink_ptr>& sinks) {
    auto level = ParseLevel(l.level);
    if (!level.ok()) return Errorf("logger %s: %v", l.name, level.error());
    auto flush = ParseLevel(l.flushLevel.empty() ? "error" : l.flushLevel);
    if (!flush.ok()) return Errorf("logger %s: %v", l.name, flush.error());
    std::vector<spdlog::sink_ptr> chosen;
    for (const auto& name : l.appenders) {
      auto it = sinks.find(name);
      if (it == sinks.end()) return Errorf("logger %s: appender %s is not defined", l.name, name);
      chosen.push_back(it->second);
    }
    if (chosen.empty()) chosen.push_back(ConsoleSink(false));
    Backend b;
    b.impl = std::make_shared<spdlog::logger>(l.name, chosen.begin(), chosen.end());
    b.impl->set_level(spdlog::level::trace);
    b.impl->flush_on(ToSpd(*flush));
    b.level = *level;
    return b;
  }

  const LoggerConfig* Find(std::string_view name, std::string_view objectName) const {
    const LoggerConfig* any = nullptr;
    for (const auto& c : configs_) {
      if (c.name != name) continue;
      if (!objectName.empty() && c.objectName == objectName) return &c;
      if (c.objectName.empty() && any == nullptr) any = &c;
    }
    return any;
  }

  Backend BackendFor(const LoggerConfig* config) const {
    return backends_[static_cast<size_t>(config - configs_.data())];
  }

  // What an unconfigured name follows: the default logger's current backend.
  Backend DefaultBackend() const {
    const LoggerConfig* def = Find(kDefaultName, "");
    return def ? BackendFor(def) : defaultBackend_;
  }

  std::mutex mu_;
  std::vector<LoggerConfig> configs_;
  std::vector<Backend> backends_;  // parallel to configs_
  std::shared_ptr<ManagedLogger> default_;
  Backend defaultBackend_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<ManagedLogger>> loggers_;
};

}  // namespace

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "trace";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
    case LogLevel::Fatal:
      return "fatal";
    case LogLevel::Off:
      break;
  }
  return "off";
}

Result<LogLevel> ParseLevel(std::string_view text) {
  const std::string lower = Lower(text);
  for (int i = 0; i <= static_cast<int>(LogLevel::Off); ++i) {
    const auto level = static_cast<LogLevel>(i);
    if (lower == LevelName(level) || lower == std::to_string(i)) return level;
  }
  if (lower == "warning") return LogLevel::Warn;
  return Errorf("unknown log level %q", text);
}

ILogger& DefaultLogger() { return *LoggerManager::Get().Default(); }
LoggerPtr GetDefaultLogger() { return LoggerManager::Get().Default(); }

Result<LoggerPtr> GetLogger(std::string_view name, std::string_view objectName) {
  return LoggerPtr(LoggerManager::Get().Logger(name, objectName));
}

void FlushLoggers() { LoggerManager::Get().Flush(); }
void TerminateLoggers() { LoggerManager::Get().Terminate(); }

namespace internal {
Error ConfigureLoggers(const std::vector<LoggerConfig>& loggers,
                       const std::vector<AppenderConfig>& appenders) {
  return LoggerManager::Get().Configure(loggers, appenders);
}
}  // namespace internal

}  // namespace zel
