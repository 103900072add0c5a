// Loggers handed out by the runtime's logger manager.
//
//   logger_ = zel::GetLogger(ComponentID, ObjectName);   // at ready
//   logger_->Info("LOG_CORVANE_START %s", version);
//
// Levels trace 0 .. fatal 5; 6 switches a logger off. Fatal logs and goes on:
// it never ends the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zel/format.h"

namespace zel {

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

class ILogger {
 public:
  virtual ~ILogger() = default;

  virtual bool Enabled(LogLevel level) const = 0;
  // Writes one already formatted line.
  virtual void Write(LogLevel level, std::string_view text) = 0;
  virtual void Flush() = 0;

  template <class... A>
  void Log(LogLevel level, std::string_view format, const A&... args) {
    if (Enabled(level)) Write(level, zel::Format(format, args...));
  }
  template <class... A>
  void Trace(std::string_view format, const A&... args) {
    Log(LogLevel::Trace, format, args...);
  }
  template <class... A>
  void Debug(std::string_view format, const A&... args) {
    Log(LogLevel::Debug, format, args...);
  }
  template <class... A>
  void Info(std::string_view format, const A&... args) {
    Log(LogLevel::Info, format, args...);
  }
  template <class... A>
  void Warn(std::string_view format, const A&... args) {
    Log(LogLevel::Warn, format, args...);
  }
  template <class... A>
  void Error(std::string_view format, const A&... args) {
    Log(LogLevel::Error, format, args...);
  }
  template <class... A>
  void Fatal(std::string_view format, const A&... args) {
    Log(LogLevel::Fatal, format, args...);
  }
};

using LoggerPtr = std::shared_ptr<ILogger>;

// The process's default logger; always usable, also before the runtime starts.
ILogger& DefaultLogger();

}  // namespace zel
