#include "logger_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
