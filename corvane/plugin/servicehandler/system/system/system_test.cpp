#include "corvane/plugin/servicehandler/system/system/system.h"

#include <gtest/gtest.h>

#include "corvane/plugin/servicehandler/system/plugin.h"
#include "zel/json.h"

namespace corvane::servicehandler::system::system {
namespace {

using platform::shell::Failure;
using platform::shell::Output;

struct Fixture {
  std::shared_ptr<platform::shell::RecordingRunner> runner =
      std::make_shared<platform::shell::RecordingRunner>();
  std::shared_ptr<platform::disk::FakeDisks> disks = std::make_shared<platform::disk::FakeDisks>();
  SystemService service{platform::shell::PowerShell(runner, "pwsh"), disks};
};

TEST(SystemServiceTest, CallPowershell) {
  Fixture f;
  f.runner->OnLastArg("Get-NetSwitchTeam", Output(""));
  f.runner->OnLastArg("Get-Date", Output("\xD6\xD0\xCE\xC4 2024\r\n"));  // GB18030 console text
  f.runner->OnLastArg("Bad-Command",
                      Failure("exit status 1", "Bad-Command : The term is not recognized\r\n"));

  zel::Result<std::string> team = f.service.CallPowershell("Get-NetSwitchTeam");
  ASSERT_TRUE(team.ok());
  EXPECT_EQ(*team, "");
  EXPECT_EQ(*f.service.CallPowershell("Get-Date"), "\xE4\xB8\xAD\xE6\x96\x87 2024");
  zel::Result<std::string> bad = f.service.CallPowershell("Bad-Command");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "exit status 1: \nBad-Command : The term is not recognized");
  EXPECT_EQ(*bad, "");
  // The command text is one argument of the PowerShell program.
  EXPECT_EQ(f.runner->Calls()[0],
            (platform::shell::Argv{"pwsh", "-NoLogo", "-NoProfile", "-NonInteractive", "-Command",
                                   "Get-NetSwitchTeam"}));
}

TEST(SystemServiceTest, NoPowerShellInstalled) {
  SystemService service{
      platform::shell::PowerShell(std::make_shared<platform::shell::RecordingRunner>(), ""),
      std::make_shared<platform::disk::FakeDisks>()};
  if (service.CallPowershell("x").ok()) GTEST_SKIP() << "a PowerShell is installed here";
  EXPECT_EQ(service.CallPowershell("Get-Date").error().Text(),
            std::string(platform::shell::kNoPowerShellText) + ": \n");
}

TEST(SystemServiceTest, GetUDisks) {
  Fixture f;
  f.disks->disks = {
      {"/dev/sda2", "sda", "/", "ext4", "", false, false, true},
      {"/dev/sdb1", "sdb", "/data", "ext4", "DATA", false, false, false},
      {"/dev/sdc1", "sdc", "/media/stick", "vfat", "STICK", true, false, false},
      {"/dev/sr0", "sr0", "/media/cdrom", "iso9660", "CD", true, true, false},
  };
  zel::Result<zel::List<corvane::protocol::model::UDiskInfo>> disks = f.service.GetUDisks();
  ASSERT_TRUE(disks.ok());
  EXPECT_EQ(zel::json::Marshal(*disks),
            R"([{"path":"/data/","name":"DATA"},{"path":"/media/stick/","name":"STICK"}])");

  f.disks->disks.clear();
  EXPECT_EQ(zel::json::Marshal(*f.service.GetUDisks()), "null");  // never filled

  f.disks->error = zel::Error("open /proc/mounts: Permission denied");
  zel::Result<zel::List<corvane::protocol::model::UDiskInfo>> failed = f.service.GetUDisks();
  EXPECT_EQ(failed.error().Text(),
            "getUDiskList query udisk info failedopen /proc/mounts: Permission denied");
}

TEST(SystemPluginTest, ComponentsInOrder) {
  corvane::servicehandler::system::RegisterPlugin();
  std::vector<zel::ComponentRecord> records;
  for (const auto& p : zel::RegisteredPlugins()) {
    if (p.ID == corvane::servicehandler::system::PluginID) records = p.components;
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].componentID, "go.corvane.servicehandler.system.system");
  EXPECT_EQ(records[1].componentID, "go.corvane.servicehandler.system.ethernet");
  EXPECT_EQ(records[0].version, "1.0.0");
  // The system service is made anew, the network-adapter service once.
  EXPECT_NE(records[0].creator(), records[0].creator());
  EXPECT_EQ(records[1].creator(), records[1].creator());
}

}  // namespace
}  // namespace corvane::servicehandler::system::system
