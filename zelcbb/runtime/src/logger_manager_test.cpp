#include "logger_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "zel/log_batch.h"
#include "zel/logger.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class LoggerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zellog.XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    zel::TerminateLoggers();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(LoggerManagerTest, NamedLoggersFollowTheirConfiguration) {
  const auto file = dir_ / "sub" / "app.log";
  zel::internal::AppenderConfig appender{.name = "file", .type = "file", .path = file.string()};
  std::vector<zel::internal::LoggerConfig> loggers = {
      {.name = "go.x", .objectName = "a", .level = "warn", .appenders = {"file"}},
      {.name = "go.x", .level = "debug", .appenders = {"file"}},
      {.name = "quiet", .level = "6", .appenders = {"file"}},
      {.name = "default", .level = "info", .appenders = {"file"}},
  };
  ASSERT_FALSE(zel::internal::ConfigureLoggers(loggers, {appender}));

  auto a = *zel::GetLogger("go.x", "a");
  auto b = *zel::GetLogger("go.x", "b");
  auto quiet = *zel::GetLogger("quiet");
  auto other = *zel::GetLogger("go.unconfigured", "z");
  EXPECT_EQ(other, zel::GetDefaultLogger());

  a->Info("a info %d", 1);
  a->Warn("a warn %d", 2);
  a->Fatal("a fatal %s", "goes on");
  b->Debug("b debug %v", true);
  b->Trace("b trace");
  quiet->Error("quiet error");
  other->Info("default info");
  other->Debug("default debug");
  zel::TerminateLoggers();  // flushes and closes the file

  const std::string text = Read(file);
  EXPECT_THAT(text, Not(HasSubstr("a info")));
  EXPECT_THAT(text, HasSubstr("[warn] [go.x] a warn 2"));
  EXPECT_THAT(text, HasSubstr("[fatal] [go.x] a fatal goes on"));
  EXPECT_THAT(text, HasSubstr("[debug] [go.x] b debug true"));
  EXPECT_THAT(text, Not(HasSubstr("b trace")));
  EXPECT_THAT(text, Not(HasSubstr("quiet")));
  EXPECT_THAT(text, HasSubstr("[info] [default] default info"));
  EXPECT_THAT(text, Not(HasSubstr("default debug")));

  // After Terminate the loggers still work (to standard error).
  a->Error("after terminate");
}

TEST_F(LoggerManagerTest, ConfigurationErrorsKeepTheOldSetUp) {
  struct Case {
    zel::internal::LoggerConfig logger;
    zel::internal::AppenderConfig appender;
    std::string want;
  } cases[] = {
      {{.name = "x", .appenders = {"none"}},
       {.name = "c"},
       "logger x: appender none is not defined"},
      {{.name = "x", .level = "loud"}, {.name = "c"}, "logger x: unknown log level \"loud\""},
      {{.name = "x"}, {.name = "c", .type = "pipe"}, "appender c: unknown type pipe"},
      {{.name = "x"}, {.name = "c", .type = "file"}, "appender c: file appender without path"},
      {{.name = "x"},
       {.name = "c", .target = "printer"},
       "appender c: unknown console target printer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::internal::ConfigureLoggers({c.logger}, {c.appender}).Text(), c.want);
  }
}

// Keeps the text of every line it gets; while held, the writer thread stops
// in it, so the queue fills.
class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void Hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  struct Seen {
    std::string logger;
    std::chrono::system_clock::time_point time;
  };
  std::vector<Seen> Seens() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !held_; });
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
    seen_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.time});
  }
  void flush_() override {}

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<std::string> lines_;
  std::vector<Seen> seen_;
};

// Loggers "a" and "b" on one recording sink, with a small queue.
std::shared_ptr<RecordingSink> ConfigureRecording(zel::internal::AsyncOptions options) {
  auto sink = std::make_shared<RecordingSink>();
  options.testSinks["rec"] = sink;
  std::vector<zel::internal::LoggerConfig> loggers = {
      {.name = "a", .level = "trace", .appenders = {"rec"}},
      {.name = "b", .level = "trace", .appenders = {"rec"}},
  };
  EXPECT_FALSE(zel::internal::ConfigureLoggers(loggers, {{.name = "rec"}}, options));
  return sink;
}

TEST_F(LoggerManagerTest, LinesOfEachLoggerAndThreadStayInOrderAndComplete) {
  // A queue far smaller than what is logged: callers wait for room often.
  auto sink = ConfigureRecording({.queueSize = 32, .errorReserve = 4, .fullWait = std::chrono::seconds(30)});
  constexpr int kThreads = 4, kLines = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      auto logger = *zel::GetLogger(t % 2 == 0 ? "a" : "b");
      for (int i = 0; i < kLines; ++i) {
        // Every level, errors included, shares the one order.
        logger->Log(static_cast<zel::LogLevel>(i % 6), "t%d %d", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  zel::FlushLoggers();  // returns once everything queued is written

  std::vector<int> next(kThreads, 0);
  for (const std::string& line : sink->Lines()) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or lost";
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LoggerManagerTest, BatchedLinesKeepTheOrderOfEachThreadAcrossLoggersAndLevels) {
  auto sink = ConfigureRecording({.queueSize = 64, .errorReserve = 4, .fullWait = std::chrono::seconds(30)});
  // Threads 0 and 1 share one batch (a queue run by two threads), 2 has its
  // own, 3 none. No schedule: lines wait for the size, a line outside the
  // batch, or the final flush.
  zel::LogBatch shared({}), own({});
  zel::LogBatch* batches[] = {&shared, &shared, &own, nullptr};
  constexpr int kThreads = 4, kLines = 4000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &batches] {
      zel::SetCurrentLogBatch(batches[t]);
      auto a = *zel::GetLogger("a");
      auto b = *zel::GetLogger("b");
      for (int i = 0; i < kLines; ++i) {
        const std::string text = zel::Format("t%d %d", t, i);
        if (i % 50 == 7) {
          a->Error("%s", text);  // written at once, after the thread's batched lines
        } else if (i % 50 == 9) {
          b->Write(zel::LogLevel::Warn, text);
        } else {
          (i % 2 ? a : b)->WriteBatched(static_cast<zel::LogLevel>(i % 4), text);
        }
      }
      zel::SetCurrentLogBatch(nullptr);
    });
  }
  for (auto& th : threads) th.join();
  zel::FlushLoggers();  // batches included

  std::vector<int> next(kThreads, 0);
  const auto lines = sink->Lines();
  const auto seen = sink->Seens();
  for (size_t n = 0; n < lines.size(); ++n) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(lines[n].c_str(), "t%d %d", &t, &i), 2) << lines[n];
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order or lost";
    const bool a = i % 50 == 7 || (i % 50 != 9 && i % 2 == 1);
    EXPECT_EQ(seen[n].logger, a ? "a" : "b") << lines[n];
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(LoggerManagerTest, ABatchIsWrittenWhenItsOwnerFlushesItOrTheProgramEnds) {
  auto sink = ConfigureRecording({});
  auto a = *zel::GetLogger("a");
  std::atomic<int> scheduled{0};
  auto batch = std::make_unique<zel::LogBatch>([&] { ++scheduled; });
  zel::SetCurrentLogBatch(batch.get());

  const auto before = std::chrono::system_clock::now();
  a->WriteBatched(zel::LogLevel::Info, "one");
  a->WriteBatched(zel::LogLevel::Info, "two");
  EXPECT_EQ(scheduled.load(), 1) << "one flush asked for per filled batch";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(sink->Lines().empty());
  batch->Flush();  // what the owner's scheduled call does
  a->WriteBatched(zel::LogLevel::Info, "three");
  EXPECT_EQ(scheduled.load(), 2);
  a->Flush();  // a logger's flush takes the batches with it
  {
    const auto seen = sink->Seens();
    EXPECT_EQ(sink->Lines(), (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_EQ(seen.size(), 3u);
    // Each line keeps the time it was logged at, not the time of the flush.
    EXPECT_LT(seen[0].time - before, std::chrono::milliseconds(150));
    EXPECT_GT(seen[2].time - seen[1].time, std::chrono::milliseconds(250));
  }

  a->WriteBatched(zel::LogLevel::Info, "four");
  a->WriteBatched(zel::LogLevel::Error, "five");  // at once, after "four"
  a->WriteBatched(zel::LogLevel::Info, "six");
  zel::TerminateLoggers();  // the program's end writes what is still batched
  EXPECT_EQ(sink->Lines(), (std::vector<std::string>{"one", "two", "three", "four", "five", "six"}));
  // Batched after the end: written at once, as every line then.
  a->WriteBatched(zel::LogLevel::Info, "late");
  EXPECT_TRUE(batch->Empty());
  zel::SetCurrentLogBatch(nullptr);
}

TEST_F(LoggerManagerTest, AFullQueueDropsOnlyLinesBelowErrorAndSaysHowMany) {
  auto sink = ConfigureRecording({.queueSize = 16, .errorReserve = 4, .fullWait = std::chrono::milliseconds(1)});
  auto a = *zel::GetLogger("a");
  sink->Hold();  // the writer stops at the first line
  const uint64_t droppedBefore = zel::internal::DroppedLogLines();
  constexpr int kInfo = 100, kErrors = 40;
  for (int i = 0; i < kInfo; ++i) a->Info("info %d", i);
  const uint64_t dropped = zel::internal::DroppedLogLines() - droppedBefore;
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, static_cast<uint64_t>(kInfo));

  // More errors than the queue holds: they wait for room, none is lost.
  std::thread errors([&] {
    for (int i = 0; i < kErrors; ++i) a->Error("error %d", i);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sink->Release();
  errors.join();
  zel::FlushLoggers();

  const std::vector<std::string> lines = sink->Lines();
  std::vector<std::string> errorLines, infoLines, reports;
  for (const auto& line : lines) {
    if (line.rfind("error ", 0) == 0) errorLines.push_back(line);
    if (line.rfind("info ", 0) == 0) infoLines.push_back(line);
    if (line.find("log lines dropped") != std::string::npos) reports.push_back(line);
  }
  ASSERT_EQ(errorLines.size(), static_cast<size_t>(kErrors));
  for (int i = 0; i < kErrors; ++i) EXPECT_EQ(errorLines[i], "error " + std::to_string(i));
  EXPECT_EQ(infoLines.size() + dropped, static_cast<size_t>(kInfo));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::to_string(dropped) + " log lines dropped: the log queue was full");
  // The report comes before the line that got in after the drops.
  const auto report = std::find(lines.begin(), lines.end(), reports[0]);
  ASSERT_NE(report + 1, lines.end());
  EXPECT_EQ(*(report + 1), "error 0");
}

TEST_F(LoggerManagerTest, FilesGetEveryLineWithoutAFlushPerLine) {
  const auto file = dir_ / "app.log";
  zel::internal::AppenderConfig appender{.name = "file", .type = "file", .path = file.string(),
                                         .pattern = "%v"};
  std::vector<zel::internal::LoggerConfig> loggers = {
      {.name = "default", .level = "info", .appenders = {"file"}}};
  // Callers wait for room as long as it takes: nothing is dropped here.
  ASSERT_FALSE(zel::internal::ConfigureLoggers(loggers, {appender},
                                               {.fullWait = std::chrono::seconds(30)}));
  auto& logger = zel::DefaultLogger();

  // One line, no flush call: the flusher writes it out soon after.
  logger.Info("first");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Read(file).find("first") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Read(file), "first\n");

  // Many lines, then the end of the program: all of them are in the file.
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) logger.Info("line %d", i);
  zel::TerminateLoggers();
  std::istringstream text(Read(file));
  std::string line;
  std::getline(text, line);
  int n = 0;
  while (std::getline(text, line)) {
    ASSERT_EQ(line, "line " + std::to_string(n));
    ++n;
  }
  EXPECT_EQ(n, kLines);
}

TEST_F(LoggerManagerTest, AppendersSharingAPatternGetTheSameLinesAsEachOnItsOwn) {
  // "one" and "two" have the same pattern (one by default, one spelt out),
  // "other" its own; the loggers write to different sets of them, lines on
  // their own and batched, at different levels.
  auto file = [&](const char* name) { return (dir_ / name).string(); };
  const std::vector<zel::internal::AppenderConfig> appenders = {
      {.name = "one", .type = "file", .path = file("one")},
      {.name = "two", .type = "file", .path = file("two"),
       .pattern = "[%Y-%m-%d %H:%M:%S.%e] [%L] [%n] %v"},
      {.name = "other", .type = "file", .path = file("other"), .pattern = "%v|%L|%n"}};
  const std::vector<zel::internal::LoggerConfig> loggers = {
      {.name = "a", .level = "debug", .appenders = {"one", "two", "other"}},
      {.name = "b", .level = "debug", .appenders = {"two", "other"}},
      {.name = "default", .level = "info", .appenders = {"one"}}};
  ASSERT_FALSE(zel::internal::ConfigureLoggers(loggers, appenders));
  auto a = *zel::GetLogger("a");
  auto b = *zel::GetLogger("b");
  zel::LogBatch batch({});
  zel::SetCurrentLogBatch(&batch);
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) {
    const auto level = i % 3 == 0 ? zel::LogLevel::Warn : zel::LogLevel::Info;
    if (i % 5 == 0) {
      zel::DefaultLogger().Write(level, zel::Format("d%d", i));
    } else if (i % 2 == 0) {
      a->WriteBatched(level, zel::Format("a%d", i));
    } else {
      b->Write(level, zel::Format("b%d", i));
    }
  }
  zel::SetCurrentLogBatch(nullptr);
  zel::TerminateLoggers();

  // Each line as its own appender's pattern gives it.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::regex stamped(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+)\] \[(\w+)\] ([abd])(\d+))");
  std::vector<std::string> oneA, twoA;
  for (const auto* name : {"one", "two"}) {
    int count = 0;
    for (const auto& line : lines(Read(file(name)))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, stamped)) << name << ": " << line;
      const int i = std::stoi(m[4]);
      EXPECT_EQ(m[1], i % 3 == 0 ? "warn" : "info") << line;
      EXPECT_EQ(m[2], m[3] == "d" ? "default" : m[3].str()) << line;
      EXPECT_NE(m[3], name == std::string("one") ? "b" : "d") << name << ": " << line;
      if (m[3] == "a") (name == std::string("one") ? oneA : twoA).push_back(line);
      ++count;
    }
    EXPECT_EQ(count, name == std::string("one") ? kLines / 5 + kLines * 2 / 5 : kLines * 4 / 5) << name;
  }
  EXPECT_EQ(oneA, twoA);  // the same bytes, time included
  int count = 0;
  for (const auto& line : lines(Read(file("other")))) {
    const char who = line[0];
    ASSERT_TRUE(who == 'a' || who == 'b') << line;
    const int i = std::stoi(line.substr(1));
    EXPECT_EQ(line, zel::Format("%c%d|%s|%c", who, i, i % 3 == 0 ? "warn" : "info", who));
    ++count;
  }
  EXPECT_EQ(count, kLines * 4 / 5);
}

// A pattern's lines are the same bytes whether a prefix is reused or the
// whole pattern formats each line: lines in the same millisecond and apart,
// of other levels and of loggers whose names differ only in their text.
TEST(LineFormatTest, ReusedPrefixGivesTheWholePatternsBytes) {
  const std::vector<std::string> patterns = {
      "",  // the default
      "[%Y-%m-%d %H:%M:%S.%e] [%L] %v",
      "%c %z %E %p %r|%-8l|%=7L|%5!n|%%|%v",
      "%a %A %b %B %C %D %x %X %T %R %I %h: %v",
      "%v",
      "%e%v",                 // nothing before the milliseconds
      "%S.%e|%H %L %n|%v",    // times after the milliseconds
      "%Y-%m-%d %v",          // no milliseconds: by the second
      "%e %e %v",             // milliseconds twice: by the millisecond
      "[%5e] %v",             // padded milliseconds: by the millisecond
      "[%f] %v",      // microseconds: no reuse
      "%n %t %v",     // thread id: no reuse
      "%v [%n]",      // the message not last
      "100%%v",       // a literal v after a literal %
      "[%n] %-10v",   // a padded message
  };
  using spdlog::details::log_msg;
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  using std::chrono::microseconds;
  struct Line {
    microseconds at;
    spdlog::level::level_enum level;
    const char* name;
    const char* text;
  };
  const std::vector<Line> lines = {
      {microseconds(0), spdlog::level::info, "alpha", "first"},
      {microseconds(10), spdlog::level::info, "alpha", "same millisecond"},
      {microseconds(20), spdlog::level::warn, "alpha", "other level"},
      {microseconds(30), spdlog::level::warn, "alphb", "other name, same length"},
      {microseconds(999), spdlog::level::warn, "alphb", ""},
      {microseconds(1000), spdlog::level::warn, "alphb", "next millisecond"},
      {microseconds(500'000), spdlog::level::warn, "alphb", "later in the same second"},
      {microseconds(999'999), spdlog::level::err, "x", "end of a second"},
      {microseconds(1'000'000), spdlog::level::err, "x", "next second"},
      {microseconds(3'600'000'123), spdlog::level::critical, "a.b.c", "an hour on\n\tmultiline"},
      {microseconds(3'600'000'123), spdlog::level::trace, "a.b.c", "same time, lower level"},
  };
  for (const auto& pattern : patterns) {
    auto reused = zel::internal::NewLineFormatter(pattern);
    auto whole = zel::internal::NewLineFormatter(pattern, false);
    auto cloned = reused->clone();
    for (int round = 0; round < 2; ++round) {
      for (const auto& l : lines) {
        const log_msg msg(t0 + l.at, spdlog::source_loc{}, l.name, l.level, l.text);
        spdlog::memory_buf_t a, b, c;
        reused->format(msg, a);
        whole->format(msg, b);
        cloned->format(msg, c);
        EXPECT_EQ(fmt::to_string(a), fmt::to_string(b)) << pattern << ": " << l.text;
        EXPECT_EQ(fmt::to_string(c), fmt::to_string(b)) << pattern << ": " << l.text;
      }
    }
  }
  // The system's level names.
  const log_msg msg(t0, spdlog::source_loc{}, "n", spdlog::level::critical, "m");
  spdlog::memory_buf_t out;
  zel::internal::NewLineFormatter("%L|%n|%v")->format(msg, out);
  EXPECT_EQ(fmt::to_string(out), "fatal|n|m\n");
}

TEST_F(LoggerManagerTest, LineFilesGetTheLinesAsGiven) {
  const auto path = (dir_ / "request.log").string();
  std::ofstream(path) << "old\n";
  auto file = zel::OpenLineFile(path);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  (*file)->Write(zel::LogLevel::Info, "\nfirst\n");
  (*file)->Info("second %d\n", 2);
  (*file)->Write(zel::LogLevel::Info, "no line end");
  (*file)->Flush();
  EXPECT_EQ(Read(path), "old\n\nfirst\nsecond 2\nno line end");

  const auto missing = (dir_ / "no" / "x.log").string();
  EXPECT_EQ(zel::OpenLineFile(missing).error().Text(),
            "open " + missing + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

// Lines for standard output and the console appender's lines share fd 1,
// whatever it is: they reach it in the order logged, none over another (a
// file opened without append has one offset), and fd 1 is not reopened (a
// socket cannot be).
TEST_F(LoggerManagerTest, StdoutLinesShareFd1WithTheConsoleAppender) {
  for (const bool socket : {true, false}) {
    const auto path = dir_ / "out";
    int fds[2] = {-1, -1};
    if (socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    } else {
      fds[1] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fds[1], 0);
    }
    ASSERT_FALSE(zel::internal::ConfigureLoggers({{.name = "default", .level = "info", .appenders = {"console"}}},
                                                 {{.name = "console", .type = "console", .pattern = "%v"}}));
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(fds[1], STDOUT_FILENO), 0);
    auto out = zel::OpenStdoutLines();
    std::string want;
    for (int i = 0; i < 20; ++i) {
      zel::DefaultLogger().Info("console %d", i);
      out->Write(zel::LogLevel::Info, zel::Format("access %d\n", i));
      want += zel::Format("console %d\naccess %d\n", i, i);
    }
    zel::FlushLoggers();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fds[1]);
    std::string got;
    if (socket) {
      char buf[4096];
      for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
      ::close(fds[0]);
    } else {
      got = Read(path);
    }
    EXPECT_EQ(got, want) << (socket ? "socket" : "file without append");
    zel::TerminateLoggers();
  }
}

// A rotating line file keeps every line in the newest files, none above the
// size, and no more old files than asked.
TEST_F(LoggerManagerTest, LineFilesRotateAtTheirSize) {
  const auto path = (dir_ / "request.log").string();
  auto file = zel::OpenLineFile(path, 100, 2);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  for (int i = 0; i < 40; ++i) (*file)->Write(zel::LogLevel::Info, zel::Format("line %02d\n", i));
  (*file)->Flush();
  std::string kept;
  for (const char* name : {"request.2.log", "request.1.log", "request.log"}) {
    const auto p = dir_ / name;
    ASSERT_TRUE(std::filesystem::exists(p)) << name;
    EXPECT_LE(std::filesystem::file_size(p), 100u) << name;
    kept += Read(p.string());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "request.3.log"));
  EXPECT_TRUE(kept.ends_with("line 38\nline 39\n")) << kept;
  // The newest files hold an unbroken run of the last lines.
  const auto first = std::stoi(kept.substr(5, 2));
  std::string want;
  for (int i = first; i < 40; ++i) want += zel::Format("line %02d\n", i);
  EXPECT_EQ(kept, want);

  EXPECT_EQ(zel::OpenLineFile(path, -1, 0).error().Text(),
            "open " + path + ": maxSize and maxBackups must not be negative");
}

// Whether every descriptor of this process open on a file below `dir` is
// close-on-exec (the "flags:" of /proc/self/fdinfo, octal); false when none is.
bool OpenCloseOnExecOnly(const std::filesystem::path& dir, std::string* seen) {
  int open = 0;
  bool all = true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || !target.starts_with(dir.string() + "/")) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key, flags;
    while (info >> key && key != "flags:") {
    }
    info >> flags;
    const bool cloexec = (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0;
    *seen += target + " flags " + flags + "\n";
    ++open;
    all = all && cloexec;
  }
  return open > 0 && all;
}

// The program's log files stay its own: a program it starts gets none of
// them, also after a rotation opened the next file.
TEST_F(LoggerManagerTest, LogFilesAreCloseOnExec) {
  zel::internal::AppenderConfig appender{.name = "file", .type = "file", .path = (dir_ / "app.log").string(),
                                         .maxSize = 200, .maxBackups = 1};
  ASSERT_FALSE(zel::internal::ConfigureLoggers({{.name = "default", .level = "info", .appenders = {"file"}}},
                                               {appender}));
  auto lines = zel::OpenLineFile((dir_ / "request.log").string(), 100, 1);
  ASSERT_TRUE(lines.ok()) << lines.error().Text();
  for (int i = 0; i < 20; ++i) {
    zel::DefaultLogger().Info("line %02d", i);
    (*lines)->Write(zel::LogLevel::Info, zel::Format("line %02d\n", i));
  }
  zel::FlushLoggers();
  (*lines)->Flush();
  ASSERT_TRUE(std::filesystem::exists(dir_ / "request.1.log"));
  std::string seen;
  EXPECT_TRUE(OpenCloseOnExecOnly(dir_, &seen)) << seen;
}

TEST(LogLevelTest, ParsesNamesAndNumbers) {
  struct Case {
    const char* text;
    zel::LogLevel want;
  } cases[] = {{"trace", zel::LogLevel::Trace}, {"DEBUG", zel::LogLevel::Debug},
               {"2", zel::LogLevel::Info},      {"warning", zel::LogLevel::Warn},
               {"error", zel::LogLevel::Error}, {"5", zel::LogLevel::Fatal},
               {"off", zel::LogLevel::Off},     {"6", zel::LogLevel::Off}};
  for (const auto& c : cases) {
    auto level = zel::ParseLevel(c.text);
    ASSERT_TRUE(level.ok()) << c.text;
    EXPECT_EQ(*level, c.want) << c.text;
  }
  EXPECT_FALSE(zel::ParseLevel("7").ok());
}

}  // namespace
