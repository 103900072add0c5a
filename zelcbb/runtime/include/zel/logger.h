// Loggers handed out by the runtime's logger manager.
//
//   auto logger = zel::GetLogger(api::ComponentID, ObjName());   // at ready
//   if (!logger.ok()) return logger.error();
//   logger_ = *logger;
//   logger_->Info("LOG_CORVANE_START: Version %v", version);
//
// Levels trace 0 .. fatal 5; 6 switches a logger off. Fatal logs and goes on:
// it never ends the process.
//
// Loggers are configured by zel.toml's [[logger]] and [[appender]] tables:
//
//   [[appender]]
//   name = "file"            # referred to by loggers
//   type = "file"            # "console" or "file"
//   path = "log/corvane.log" # file: the log file (directories are made)
//   maxSize = 10485760       # file: bytes before the file rotates; 0 never
//   maxBackups = 5           # file: rotated files kept (name.1.log ...)
//   target = "stdout"        # console: "stdout" (default) or "stderr"
//   pattern = "..."          # optional spdlog pattern; %L is the level name
//
//   [[logger]]
//   name = "default"         # "default", or a component ID / logger name
//   objectName = "mcu"       # optional: only for this object name
//   level = "info"           # trace debug info warn error fatal off, or 0..6
//   flushLevel = "error"     # optional: lines at or above it are flushed at once
//   appenders = ["file"]     # appender names; none: the console
//
// GetLogger(name, objectName) takes the logger with that name and object
// name, else the one with that name and no objectName, else the default
// logger. Without a "default" entry the default logger writes info and above
// to standard output.
//
// Configured loggers are asynchronous: a log call formats the line and queues
// it; one writer thread writes the lines in order. Files are flushed shortly
// after lines were written (not per line), at once for lines at or above the
// flush level, and by FlushLoggers/TerminateLoggers, which return once every
// line logged before them is written. When the queue is full, a line below
// error level waits briefly and is then dropped; the number dropped is logged
// (warn) with the next line that gets in. Error and fatal lines are never
// dropped: they wait for room.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zel/format.h"

namespace zel {

enum class LogLevel : int {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
  Fatal = 5,
  Off = 6
};

class ILogger {
 public:
  virtual ~ILogger() = default;

  virtual bool Enabled(LogLevel level) const = 0;
  // Writes one already formatted line.
  virtual void Write(LogLevel level, std::string_view text) = 0;
  // The same, for a line that may wait with the calling thread's other lines
  // in its log batch (zel/log_batch.h) and reach the writer with them; lines
  // at error level and above, and lines of threads without a batch, are
  // written as by Write.
  virtual void WriteBatched(LogLevel level, std::string_view text) { Write(level, text); }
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
// The same logger as a shared pointer.
LoggerPtr GetDefaultLogger();
// The logger configured for a component ID (or logger name) and object name;
// the default logger when none is configured. Never fails at present; the
// error is there for callers that pass it on.
Result<LoggerPtr> GetLogger(std::string_view name, std::string_view objectName = {});

// A logger of its own that appends each line exactly as given (no pattern,
// no line end added) to the file at `path`, through the queue of the
// configured loggers; Flush returns once its lines are in the file. The file
// is created (mode 0644 less the umask) when missing; its directory must
// exist. The error is the open's: "open <path>: <reason>". With `maxSize`
// above 0 the file rotates as a file appender's does: at `maxSize` bytes it
// becomes name.1.ext (the older ones move up, `maxBackups` are kept).
Result<LoggerPtr> OpenLineFile(const std::string& path, int64_t maxSize = 0, int64_t maxBackups = 0);

// The same for standard output: the lines go through the stream that the
// console appenders write to (the process's stdout), so they share fd 1's
// offset and the writer's order with the console lines. Fd 1 is never
// reopened: it may be a socket (the journal), a pipe another user made, or a
// file opened without append.
LoggerPtr OpenStdoutLines();

// Writes out and flushes every line logged before the call.
void FlushLoggers();
// Writes out and flushes every logger and appender; a program's last act.
// Later log calls go, synchronously, to standard error.
void TerminateLoggers();

// Level names "trace".."fatal", "off".
std::string_view LevelName(LogLevel level);
// Parses a level name (any case) or a number 0..6.
Result<LogLevel> ParseLevel(std::string_view text);

}  // namespace zel
