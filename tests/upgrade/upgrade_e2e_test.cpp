// A whole firmware upgrade against the simulated console on 127.0.0.1: the
// real MCU and FPGA command sets over the UDP transport, the real tool
// runners with stand-in tools at "./tool/encrypt.exe" and "./tool/isp.exe"
// below a temporary working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/config/system.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/sim_link.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/testing/fakes.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/testing/package.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"
#include "sim/console/console_sim.h"

namespace corvane::servicehandler::trellum::upgrade {
namespace {

namespace fs = std::filesystem;
namespace hw = hwcontroller::trellum;
namespace pudp = protocol::udp;
namespace model = protocol::model;
using Lines = std::vector<std::string>;

std::string Image(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

class UpgradeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tools are found below the working directory, as on the console.
    oldCwd = fs::current_path();
    fs::current_path(dir.path());
    testing::WriteScript(dir.path() / "tool/encrypt.exe", testing::kDecryptScript);
    testing::WriteScript(dir.path() / "tool/isp.exe", "cp \"$1\" ./flashed.bin\n");

    ASSERT_FALSE(link.Start());
    mcu.UDP.Set(link.handler.get());
    mcu.DataCenter.Set(&dc);
    fpga.UDP.Set(link.handler.get());

    Environment env = Environment::Default();  // real decryption and flashing runs
    env.CheckSerialComConn = [] { return zel::Error(); };
    env.Registry = [this] {
      return zel::Result<std::shared_ptr<platform::registry::IRegistry>>(registry);
    };
    env.Sleep = [this](std::chrono::milliseconds d) {
      timeline.Add(zel::Format("sleep %dms", d.count()));
    };
    manager.SetEnvironment(env);
    manager.SetLogger(log);
    protocol::config::SystemConfig sys;
    sys.UpgradeInfo.HardwareVersion = {"SOFTWARE\\Trellum", "HardwareVersion"};
    testing::Wire(manager, tasks, events, dc, mcu, fpga, pusher, sys);
    ASSERT_FALSE(
        manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady))
            .error());
    sim.ClearRequests();
    timeline.Clear();
  }
  void TearDown() override {
    link.Stop();
    fs::current_path(oldCwd);
  }

  std::string Package(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> names;
    std::vector<testing::ZipItem> items{{"trellum_fw/", ""}};
    for (const auto& [name, plain] : files) {
      names.push_back(name);
      items.push_back({"trellum_fw/" + name, testing::Encipher(plain)});
    }
    items.push_back({"trellum_fw/Config.xml", testing::ConfigXml(names)});
    EXPECT_TRUE(testing::WriteZip(dir / "trellum_fw.zip", items));
    testing::WriteText(
        dir.path() / "version.json",
        R"([{"name":"FPGA","version":"2"},{"name":"Main_Mcu","version":"2"},)"
        R"({"name":"Midi_Mcu","version":"2"},{"name":"TimeCode_Mcu","version":"2"}])");
    return dir / "trellum_fw.zip";
  }

  void RunToEnd(const std::string& path) {
    auto reply = manager.HandleMessage(*zel::AllocMessage(
        zel::kMessageTypeCommand, 1007, model::TrellumUpgradeFilepath{path}, "test"));
    ASSERT_FALSE(reply.error()) << reply.error().Text();
    ASSERT_TRUE(testing::WaitFor([&] { return !manager.Running(); }, std::chrono::seconds(60)));
  }

  // Data sizes of the packet requests, per transfer in order.
  std::vector<size_t> PacketDataSizes() {
    std::vector<size_t> out;
    for (const auto& r : sim.Requests()) {
      if (r.Code() == 0x02000400) out.push_back(r.frame.RequestBody[0].Data.size());
    }
    return out;
  }

  testing::TempDir dir;
  fs::path oldCwd;
  hw::testing::SimLink link;
  sim::console::ConsoleSim& sim = link.sim;
  testing::Timeline timeline;
  testing::FakePusher pusher{timeline};
  testing::FakeEvents events{timeline};
  testing::FakeDataCenter dc{timeline};
  std::shared_ptr<platform::registry::IRegistry> registry = platform::registry::NewMemoryRegistry();
  std::shared_ptr<hw::testing::LineLogger> log = std::make_shared<hw::testing::LineLogger>();
  hw::mcu::Manager mcu;
  hw::fpga::Manager fpga;
  testing::TaskThreads tasks;
  Manager manager;
};

TEST_F(UpgradeE2E, AllFourProcessorsAgainstTheSimulatedConsole) {
  const std::string fpgaImage = Image(2500, 'f');
  const std::string midiImage = Image(600, 'm');
  const std::string timeImage = Image(256, 't');
  const std::string mainImage = Image(4096, 'M');
  RunToEnd(Package({{"T_MAIN_FPGA_v2.bin", fpgaImage},
                    {"T_MIDI_MCU_v2.bin", midiImage},
                    {"T_TIMECODE_MCU_v2.bin", timeImage},
                    {"T_MAIN_MCU_v2.bin", mainImage}}));

  const Lines pushes = timeline.With("push ");
  ASSERT_EQ(pushes.size(), 13u) << ::testing::PrintToString(pushes);
  const Lines prefixes{"push 0 0 upgrade start!",
                       "push 0 10 upgrade unzip image file success!",
                       "push 0 20 upgrade read config file success!",
                       "push 0 20 upgrade Main FPGA start! version: V",
                       "push 0 20 upgrade Main FPGA success! version: V",
                       "push 0 20 upgrade MIDI MCU start! version: ",
                       "push 0 40 upgrade MIDI MCU success! version: ",
                       "push 0 40 upgrade DateTimeReq Code start! version: ",
                       "push 0 60 upgrade DateTimeReq Code success! version: ",
                       "push 0 60 upgrade Main MCU start! version: ",
                       "push 0 60 upgrade Main MCU reboot",
                       "push 0 80 upgrade Main MCU success! version: ",
                       "push 200 100 upgrade complete!"};
  for (size_t i = 0; i < prefixes.size(); ++i) {
    EXPECT_EQ(pushes[i].rfind(prefixes[i], 0), 0u) << pushes[i];
  }
  EXPECT_EQ(timeline.With("event "), (Lines{"event 1002", "event 1004"}));
  EXPECT_EQ(timeline.With("send 1005"), (Lines{"send 1005 true", "send 1005 false"}));
  EXPECT_EQ(timeline.With("flag"), (Lines{"flag true", "flag false"}));

  // What the simulated MCU board took, packet by packet.
  const auto transfers = sim.Snapshot().transfers;
  ASSERT_EQ(transfers.size(), 3u);
  EXPECT_EQ(transfers[0].describe, (model::UpgradeDescribe{2500, 1, 0}));
  EXPECT_EQ(transfers[1].describe, (model::UpgradeDescribe{600, 5, 0}));
  EXPECT_EQ(transfers[2].describe, (model::UpgradeDescribe{256, 5, 1}));
  auto text = [](const sim::console::Transfer& t) {
    auto b = t.Assembled();
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(transfers[0]), fpgaImage);
  EXPECT_EQ(text(transfers[1]), midiImage);
  EXPECT_EQ(text(transfers[2]), timeImage);
  // Index (4 bytes) then the packet's bytes.
  EXPECT_EQ(PacketDataSizes(), (std::vector<size_t>{1028, 1028, 456, 260, 260, 92, 260}));
  EXPECT_EQ(testing::ReadText(dir.path() / "flashed.bin"), mainImage.substr(256));
  EXPECT_EQ(*registry->GetString(platform::registry::LocalMachine("SOFTWARE\\Trellum"),
                                 "HardwareVersion"),
            testing::ReadText(dir.path() / "version.json"));
}

TEST_F(UpgradeE2E, AnFpgaImageTheBoardNeverConfirmsFailsTheRun) {
  sim.Update([](sim::console::State& s) { s.fpgaFileIntegrity = 0; });
  RunToEnd(Package({{"T_MAIN_FPGA_v2.bin", Image(1500, 'f')}, {"T_MIDI_MCU_v2.bin", "m"}}));
  EXPECT_EQ(sim.Snapshot().transfers.size(), 3u);  // three tries
  EXPECT_EQ(timeline.With("push ").back(), "push 1 20 upgrade Main FPGA failed!");
  EXPECT_EQ(timeline.With("event "),
            (Lines{"event 1002", "event 1003 upgrade Main FPGA failed!", "event 1004"}));
  EXPECT_FALSE(registry->KeyExists(platform::registry::LocalMachine("SOFTWARE\\Trellum")));
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::upgrade
