#include "platform/shell/powershell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

// A PATH holding one fake PowerShell script for the test's life.
class FakePath {
 public:
  explicit FakePath(const std::string& script) {
    char tmpl[] = "/tmp/pwsh_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (!script.empty()) {
      std::ofstream(dir_ / "pwsh") << "#!/bin/sh\n" << script;
      fs::permissions(dir_ / "pwsh", fs::perms::owner_all);
    }
    const char* old = getenv("PATH");
    oldPath_ = old ? old : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  ~FakePath() {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path Dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string oldPath_;
};

TEST(PowerShellTest, RunsCommandTextAsOneArgumentAndTrimsOutput) {
  // Prints each argument on its own line, framed by blank lines.
  FakePath path("printf '\\n  '; printf '%s|' \"$@\"; printf '\\n\\n'\n");
  PowerShell ps;
  ASSERT_TRUE(ps.Available());
  EXPECT_EQ(ps.Program(), (path.Dir() / "pwsh").string());
  zel::Result<std::string> out = ps.Call("Get-Date -Format 'yyyy'; $x = \"a b\"");
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(*out,
            "-NoLogo|-NoProfile|-NonInteractive|-Command|Get-Date -Format 'yyyy'; $x = \"a b\"|");
}

TEST(PowerShellTest, FailureCarriesRunErrorAndOutput) {
  FakePath path("echo 'Get-NetSwitchTeam : not found'; exit 3\n");
  zel::Result<std::string> out = PowerShell().Call("Get-NetSwitchTeam");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Text(), "exit status 3: \nGet-NetSwitchTeam : not found");
  EXPECT_EQ(*out, "");
}

TEST(PowerShellTest, EmptyOutputIsSuccess) {
  FakePath path("exit 0\n");
  zel::Result<std::string> out = PowerShell().Call("Get-NetSwitchTeam");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "");
}

TEST(PowerShellTest, NotInstalledFailsClearlyAndRunsNothing) {
  FakePath path("");
  auto fake = std::make_shared<RecordingRunner>();
  PowerShell ps(fake);
  EXPECT_FALSE(ps.Available());
  zel::Result<std::string> out = ps.Call("Get-Date");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Text(), std::string(kNoPowerShellText) + ": \n");
  EXPECT_TRUE(fake->Calls().empty());
}

TEST(PowerShellTest, DoubleAnswersByCommandText) {
  auto fake = std::make_shared<RecordingRunner>();
  fake->OnLastArg("Get-NetSwitchTeam", Output("\r\nName : NIC\r\n"));
  PowerShell ps(fake, "pwsh");
  EXPECT_EQ(*ps.Call("Get-NetSwitchTeam"), "Name : NIC");
  EXPECT_EQ(fake->Calls()[0], ps.CommandArgv("Get-NetSwitchTeam"));
}

TEST(DecodeOutputTest, KeepsUtf8AndDecodesGb18030) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // UTF-8 中文 stays
      {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},          // GB18030 中文
      {"ok \xD6", "ok \xEF\xBF\xBD"},                            // cut-off sequence
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeOutput(c.in), c.want) << c.in;
}

TEST(QuotePowerShellTest, DoublesQuotes) {
  EXPECT_EQ(QuotePowerShell("eth0"), "'eth0'");
  EXPECT_EQ(QuotePowerShell("it's"), "'it''s'");
  EXPECT_EQ(QuotePowerShell("a\xE2\x80\x99"
                            "b"),
            "'a\xE2\x80\x99\xE2\x80\x99"
            "b'");
  EXPECT_EQ(QuotePowerShell("$(x)"), "'$(x)'");
}

}  // namespace
}  // namespace platform::shell
