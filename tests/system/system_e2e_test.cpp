// The system service driving the simulated console through the real MCU and
// FPGA command sets and the UDP transport: serial number, fans, device state
// and the processor reset reach the console's wire as the simulator sees it.
#include <gtest/gtest.h>

#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/sim_link.h"
#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"
#include "sim/console/console_sim.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

namespace hw = corvane::hwcontroller::trellum;

class SystemE2E : public SystemFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(link.Start());
    realMcu.UDP.Set(link.handler.get());
    realMcu.DataCenter.Set(&dc);
    realFpga.UDP.Set(link.handler.get());

    config::MonitorConfig mon;
    mon.Device.Monitors.Interval.Value = 1;
    mon.Device.Monitors.Boards = {config::Board{1, {{2, -50, 150}, {3, 0, 5}, {4, 0, 5}, {5, 0, 5}}}};
    mon.Device.Monitors.FanThresholds = {{-50, 150, 55}};
    dc.Put(tag::DataCenterMonitorXMLConfig, mon);
    dc.Put(tag::DataCenterFeatureXMLConfig, config::FeatureConfig{});
    config::NetworkConfig net;
    net.Device.Networks = {{1, "lo", "", "", ""}};
    dc.Put(tag::DataCenterNetworkXMLConfig, net);

    Build();
    manager->Mcu.Set(&realMcu);
    manager->FPGA.Set(&realFpga);
  }
  void TearDown() override {
    SystemFixture::TearDown();
    link.Stop();
  }

  hw::testing::SimLink link;
  sim::console::ConsoleSim& sim = link.sim;
  hw::mcu::Manager realMcu;
  hw::fpga::Manager realFpga;
};

TEST_F(SystemE2E, SerialNumberReachesTheConsoleZone) {
  ASSERT_EQ(CodeOf(Command(api::CmdSetSN, model::SNData{"TRL-0042"})), 0u);
  const auto zone = sim.Snapshot().serialZone;
  EXPECT_EQ(std::string(zone.begin(), zone.begin() + 8), "TRL-0042");
  auto r = Command(api::CmdGetSN);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
}

TEST_F(SystemE2E, FanRatioAndResetReachTheMcu) {
  ASSERT_EQ(CodeOf(Command(api::CmdSetFanSpeed, uint8_t{60})), 0u);
  auto fans = sim.Snapshot().fanRatio;
  ASSERT_FALSE(fans.empty());
  for (const auto& [group, ratio] : fans) EXPECT_EQ(ratio, 60) << group;
  ASSERT_EQ(CodeOf(Command(api::CmdResetIC)), 0u);
  EXPECT_FALSE(sim.Snapshot().resetLevels.empty());
}

TEST_F(SystemE2E, DeviceStateFromTheConsoleAndTheFanRule) {
  auto r = Command(api::CmdGetDeviceState);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  const auto* st = DataOf<model::DeviceState>(r);
  EXPECT_GT(st->DeviceStateFPGA.FpgaTemperature.Value, -273);
  EXPECT_EQ(st->DeviceStateFPGA.MVRSourceStates.size(), 3u);
  manager->EvaluateFanSpeed(st->DeviceStateFPGA.FpgaTemperature.Value);
  for (const auto& [group, ratio] : sim.Snapshot().fanRatio) EXPECT_EQ(ratio, 55) << group;
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
