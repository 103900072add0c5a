#include "platform/power/power.h"

#include <gtest/gtest.h>

namespace platform::power {
namespace {

using shell::Argv;

TEST(SystemPowerTest, UsesSystemctlFirst) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  auto power = NewSystemPower(fake);
  EXPECT_FALSE(power->Reboot());
  EXPECT_FALSE(power->Shutdown());
  EXPECT_EQ(fake->Calls(), (std::vector<Argv>{{"systemctl", "reboot"}, {"systemctl", "poweroff"}}));
}

TEST(SystemPowerTest, FallsBackToShutdownAndReportsBothFailures) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  fake->OnPrefix({"systemctl"},
                 shell::Failure("exec: \"systemctl\": executable file not found in $PATH", "", -1));
  auto power = NewSystemPower(fake);
  EXPECT_FALSE(power->Shutdown());
  EXPECT_EQ(fake->Calls().back(), (Argv{"shutdown", "-h", "now"}));

  fake->OnPrefix({"shutdown"}, shell::Failure("exit status 1", "Failed to talk to init\n"));
  zel::Error err = power->Reboot();
  EXPECT_EQ(err.Text(),
            "reboot failed: systemctl: exec: \"systemctl\": executable file not found in $PATH; "
            "shutdown: exit status 1: Failed to talk to init");
}

TEST(RecordingPowerTest, RecordsAndAnswersError) {
  RecordingPower power;
  EXPECT_FALSE(power.Reboot());
  power.error = zel::Error("denied");
  EXPECT_EQ(power.Shutdown().Text(), "denied");
  EXPECT_EQ(power.Calls(), (std::vector<Action>{Action::Reboot, Action::Shutdown}));
}

}  // namespace
}  // namespace platform::power
