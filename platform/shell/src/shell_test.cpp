#include "platform/shell/shell.h"

#include <gtest/gtest.h>

namespace platform::shell {
namespace {

TEST(RecordingRunnerTest, AnswersFromNewestMatchingRuleAndRecordsCalls) {
  RecordingRunner fake;
  fake.OnPrefix({"systemctl"}, Failure("exit status 1", "denied"));
  fake.On({"systemctl", "reboot"}, Output("ok"));
  fake.OnLastArg("Get-NetSwitchTeam", Output("NIC"));
  fake.SetDefault(Failure("exec: no such command", "", -1));

  EXPECT_EQ(fake.Run({"systemctl", "reboot"}).output, "ok");
  CommandResult other = fake.Run({"systemctl", "poweroff"});
  EXPECT_EQ(other.error.Text(), "exit status 1");
  EXPECT_EQ(other.output, "denied");
  EXPECT_EQ(fake.Run({"pwsh", "-Command", "Get-NetSwitchTeam"}).output, "NIC");
  EXPECT_EQ(fake.Run({"ls"}).error.Text(), "exec: no such command");

  EXPECT_EQ(fake.Calls().size(), 4u);
  EXPECT_EQ(fake.Calls()[1], (Argv{"systemctl", "poweroff"}));
  EXPECT_EQ(fake.LastArgs()[2], "Get-NetSwitchTeam");
  fake.ClearCalls();
  EXPECT_TRUE(fake.Calls().empty());
}

TEST(DefaultRunnerTest, RunsArgvWithoutShell) {
  // A shell would expand the variable and split at the blank.
  CommandResult r = DefaultRunner()->Run({"/bin/echo", "$HOME a;b"});
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(r.output, "$HOME a;b\n");
}

}  // namespace
}  // namespace platform::shell
