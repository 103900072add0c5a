#include <cmath>

#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

// Raw converter value of a temperature / voltage.
uint16_t RawTemp(double c) { return static_cast<uint16_t>(std::lround((c + 273.15) * 65536 / 503.975)); }
uint16_t RawVolt(double v) { return static_cast<uint16_t>(std::lround(v * 65536 / 3)); }

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class DeviceStateTest : public SystemFixture {
 protected:
  void SetUp() override {
    config::MonitorConfig mon;
    mon.Device.Monitors.Interval.Value = 2;
    config::Board fpgaBoard;
    fpgaBoard.Type = 1;
    fpgaBoard.Monitor = {{2, 0, 85}, {3, 0.9, 1.1}, {4, 1.7, 1.9}, {5, 0.9, 1.1}};
    mon.Device.Monitors.Boards = {config::Board{0, {}}, fpgaBoard};
    mon.Device.Monitors.FanThresholds = {{20, 40, 40}, {40, 60, 70}};
    dc.Put(tag::DataCenterMonitorXMLConfig, mon);
    config::FeatureConfig feature;
    feature.Device.DeviceMonitor.Support = 1;
    dc.Put(tag::DataCenterFeatureXMLConfig, feature);
    config::NetworkConfig net;
    net.Device.Networks = {{1, "eth0", "", "", ""}, {2, "eth1", "", "", ""}};
    net.Device.BackupNetworks = {{1, "NIC", "", "", ""}};
    dc.Put(tag::DataCenterNetworkXMLConfig, net);
    SetFpga(50, 1.0, 1.8, 1.0);
    model::SourceState src;
    src.MVR1State = 1;
    src.HDMIState = 1;
    fpga.source = FakeFpga::FrameOf(src);
    model::DevicePowerInfo supply;
    supply.InputVol = 12;
    mcu.power[0] = supply;
    mcu.power[1] = model::DevicePowerInfo{};
    sysinfo->cpuPercent = 12.5;
    sysinfo->memPercent = 40;
    sysinfo->disks = {"/"};
    sysinfo->diskPercent = {{"/", 61}};
  }
  void SetFpga(double temp, double vint, double vaux, double vbram) {
    model::FpgaState s;
    s.Temperature = RawTemp(temp);
    s.VoltageVccInt = RawVolt(vint);
    s.VoltageVccAux = RawVolt(vaux);
    s.VoltageVccBram = RawVolt(vbram);
    s.DDRState = 1;
    s.ClockFrequency = 148500000;
    fpga.metric = FakeFpga::FrameOf(s);
  }
};

TEST_F(DeviceStateTest, StateCarriesConvertedValuesAndStates) {
  Build();
  SetFpga(90, 1.2, 1.8, 1.1);  // too hot, Vint too high, Vbram exactly at its limit
  auto r = Command(api::CmdGetDeviceState);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  const auto* st = DataOf<model::DeviceState>(r);
  ASSERT_NE(st, nullptr);
  const auto& f = st->DeviceStateFPGA;
  EXPECT_NEAR(f.FpgaTemperature.Value, 90, 0.01);
  EXPECT_EQ(f.FpgaTemperature.State, model::TemperatureHigh);
  EXPECT_EQ(f.FpgaVoltage.FpgaVoltageVint.State, model::VoltageUnusual);
  EXPECT_EQ(f.FpgaVoltage.FpgaVoltageVaux.State, model::VoltageNormal);
  EXPECT_NEAR(f.FpgaVoltage.FpgaVoltageVbram.Value, 1.1, 0.001);
  EXPECT_EQ(f.FpgaDDR, (zel::List<int64_t>{1}));
  EXPECT_EQ(f.FpgaClock, 148500000u);
  EXPECT_EQ(f.MVRSourceStates, (zel::List<int64_t>{1, 0, 1}));
  EXPECT_EQ(f.PowerStates, (zel::List<int64_t>{1, 0}));
  EXPECT_EQ(st->DeviceStateSystem.CPUUsage, 12.5);
  EXPECT_EQ(st->DeviceStateSystem.DiskUsage.size(), 1u);
  ASSERT_EQ(st->DeviceStateSystem.Ethernet.size(), 2u);
  EXPECT_EQ(st->DeviceStateSystem.Ethernet[1].Name, "eth1");
}

TEST_F(DeviceStateTest, PowerStatesFollowCapsAndQueryFailures) {
  Build();
  auto caps = *dc.Value<config::FeatureConfig>(tag::DataCenterFeatureXMLConfig);
  caps.Device.Caps.Support = 1;
  dc.Put(tag::DataCenterFeatureXMLConfig, caps);
  mcu.power.erase(0);
  auto r = Command(api::CmdGetFPGAInfo);
  EXPECT_EQ(DataOf<model::DeviceStateFPGA>(r)->PowerStates, (zel::List<int64_t>{0}));
  caps.Device.Caps.Support = 0;
  dc.Put(tag::DataCenterFeatureXMLConfig, caps);
  r = Command(api::CmdGetFPGAInfo);
  EXPECT_TRUE(DataOf<model::DeviceStateFPGA>(r)->PowerStates.empty());
}

TEST_F(DeviceStateTest, MissingOrUndecodableMetricFailsTheState) {
  Build();
  fpga.metric = corvane::protocol::udp::Frame{};  // no body
  auto r = Command(api::CmdGetDeviceState);
  EXPECT_EQ(r.value(), nullptr);
  EXPECT_EQ(ErrorText(r), "FPGA.GetFPGAMetric() result frame is nil");
  corvane::protocol::udp::Frame shortFrame;
  shortFrame.RequestBody.push_back({});
  shortFrame.RequestBody[0].Data = {1, 2};
  fpga.metric = shortFrame;
  EXPECT_TRUE(Command(api::CmdGetDeviceState).error());
}

TEST_F(DeviceStateTest, MonitorConfigErrorsNameTheMissingPart) {
  Build();
  config::MonitorConfig noBoard;
  dc.Put(tag::DataCenterMonitorXMLConfig, noBoard);
  EXPECT_EQ(ErrorText(Command(api::CmdGetFPGAInfo)),
            "board type  1 , not found board monitor config ");
  config::MonitorConfig noScope;
  noScope.Device.Monitors.Boards = {config::Board{1, {{2, 0, 1}, {3, 0, 1}}}};
  dc.Put(tag::DataCenterMonitorXMLConfig, noScope);
  EXPECT_EQ(ErrorText(Command(api::CmdGetFPGAInfo)), "metric type  4 , not found monitor config ");
}

TEST_F(DeviceStateTest, NetRatesFromTwoReadingsOneSecondApart) {
  Build();
  sysinfo->net = {{"eth0", 1024, 2048}, {"other", 0, 0}};
  // The fake answers the same counters twice: rates 0, adapters only from the XML.
  auto r = Command(api::CmdGetNetState);
  const auto* net = DataOf<zel::List<model::EthernetState>>(r);
  ASSERT_NE(net, nullptr);
  ASSERT_EQ(net->size(), 2u);
  EXPECT_EQ((*net)[0].NetState.Download, 0);
  EXPECT_EQ(sysinfo->netCalls, 2);
  EXPECT_EQ(zel::json::Marshal((*net)[1]),
            R"({"silkScreenName":2,"networkState":0,"name":"eth1","ip":[],"mac":"","upload":0,"download":0,"adapterName":""})");
  ethernet.SetMode(model::NetWorkBackup);
  r = Command(api::CmdGetNetState);
  ASSERT_EQ(DataOf<zel::List<model::EthernetState>>(r)->size(), 1u);
  sysinfo->netError = zel::Error("no /proc");
  EXPECT_EQ(ErrorText(Command(api::CmdGetNetState)), "no /proc");
}

struct FanCase {
  double temp;
  int ratio;  // -1: nothing sent
};

TEST_F(DeviceStateTest, FanRuleTable) {
  const FanCase cases[] = {{25, 40}, {40, 70}, {15, -1}, {65, 100}, {60, 100}, {-5, 30}, {0, 30}};
  for (const auto& c : cases) {
    auto clock = std::make_shared<platform::clock::ManualClock>();
    Build(clock);
    mcu.ClearCalls();
    manager->EvaluateFanSpeed(c.temp);
    if (c.ratio < 0) {
      EXPECT_EQ(mcu.Count("SetFanSpeed"), 0u) << c.temp;  // 0 equals the start ratio
    } else {
      EXPECT_EQ(mcu.Calls(), std::vector<std::string>{zel::Format("SetFanSpeed %d", c.ratio)})
          << c.temp;
    }
    manager.reset();
  }
}

TEST_F(DeviceStateTest, FanRuleWithoutRowsAndAtMostEveryThirtySeconds) {
  auto clock = std::make_shared<platform::clock::ManualClock>();
  Build(clock);
  manager->EvaluateFanSpeed(25);  // first evaluation is never held back
  EXPECT_EQ(mcu.Count("SetFanSpeed 40"), 1u);
  clock->Advance(29s);
  manager->EvaluateFanSpeed(50);
  EXPECT_EQ(mcu.Count("SetFanSpeed"), 1u);
  clock->Advance(1s);
  manager->EvaluateFanSpeed(50);
  EXPECT_EQ(mcu.Count("SetFanSpeed 70"), 1u);
  // A failed send keeps the ratio, so the next evaluation tries again.
  mcu.fanError = zel::Error("mcu timeout");
  clock->Advance(30s);
  manager->EvaluateFanSpeed(25);
  EXPECT_EQ(log->Count("send update fanSpeed code error:mcu timeout"), 1u);
  mcu.fanError = {};
  clock->Advance(30s);
  manager->EvaluateFanSpeed(25);
  EXPECT_EQ(mcu.Count("SetFanSpeed 40"), 3u);

  config::MonitorConfig noRows = *dc.Value<config::MonitorConfig>(tag::DataCenterMonitorXMLConfig);
  noRows.Device.Monitors.FanThresholds = {};
  dc.Put(tag::DataCenterMonitorXMLConfig, noRows);
  clock->Advance(30s);
  manager->EvaluateFanSpeed(0.5);
  EXPECT_EQ(mcu.Count("SetFanSpeed 100"), 1u);
}

TEST_F(DeviceStateTest, SetFanSpeedCommandAnswers) {
  Build();
  EXPECT_EQ(CodeOf(Command(api::CmdSetFanSpeed, uint8_t{55})), 0u);
  auto bad = Command(api::CmdSetFanSpeed, int64_t{55});
  EXPECT_EQ(bad.value(), nullptr);
  EXPECT_EQ(ErrorText(bad), "message data is not ratio");
  mcu.fanError = zel::Error("no reply");
  auto r = Command(api::CmdSetFanSpeed, uint8_t{55});
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(ErrorText(r), "no reply");
  EXPECT_EQ(DataOf<zel::Error>(r)->Text(), "set fan speed Type error no reply");
}

TEST_F(DeviceStateTest, PollingPushesEveryIntervalAndPausesDuringUpgrade) {
  auto clock = std::make_shared<platform::clock::ManualClock>();
  Build(clock);
  ethernet.info = zel::Error("no adapters");  // run ends before the XML export
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  // Tasks: power key (no key XML: ends), device state, FPGA log.
  // One cycle: the polling tick, the first counter reading, the 1 s sample.
  int readings = 0;
  auto cycle = [&](platform::clock::Duration tick) {
    ASSERT_TRUE(clock->WaitForSleepers(2, 5s));
    clock->Advance(tick);
    readings += 1;
    ASSERT_TRUE(WaitFor([&] { return sysinfo->netCalls >= 2 * readings - 1; }));
    ASSERT_TRUE(clock->WaitForSleepers(2, 5s));
    clock->Advance(1s);
  };
  // Ticks come every 2 s; the sample takes 1 s of each.
  for (int n = 1; n <= 2; ++n) {
    cycle(n == 1 ? 2s : 1s);
    ASSERT_TRUE(pusher.WaitCount(api::PushDeviceState, n)) << n;
  }
  auto pushes = pusher.Of(api::PushDeviceState);
  EXPECT_NE(pushes[0].json.find(R"("fpgaTemperature":{"value":)"), std::string::npos);
  EXPECT_NE(pushes[0].json.find(R"("cpuUsage":12.5)"), std::string::npos);
  EXPECT_EQ(pusher.Sources()[0], "");
  // The first cycle set the fans (50 °C -> 70 %).
  EXPECT_EQ(mcu.Count("SetFanSpeed 70"), 1u);

  (void)Event(api::EvUpgradeStart);
  ASSERT_TRUE(clock->WaitForSleepers(2, 5s));
  clock->Advance(1s);
  ASSERT_TRUE(log->WaitCount("upgrade is in progress, skip get device state", 1));
  EXPECT_EQ(pusher.Of(api::PushDeviceState).size(), 2u);
  (void)Event(api::EvUpgradeFinished);
  cycle(2s);
  EXPECT_TRUE(pusher.WaitCount(api::PushDeviceState, 3));
}

TEST_F(DeviceStateTest, PollingStopsOnZeroIntervalOrUnsupportedMonitor) {
  auto mon = *dc.Value<config::MonitorConfig>(tag::DataCenterMonitorXMLConfig);
  mon.Device.Monitors.Interval.Value = 0;
  dc.Put(tag::DataCenterMonitorXMLConfig, mon);
  Build();
  ethernet.info = zel::Error("no adapters");
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  EXPECT_TRUE(log->WaitCount("check feature xml featureConfig failed: device monitor interval from "
                             "monitor xml is 0",
                             1));
}

TEST_F(DeviceStateTest, FpgaLogLines) {
  Build();
  corvane::protocol::udp::Frame f;
  f.RequestBody.resize(2);
  f.RequestBody[0].Data = {7, 9};
  f.RequestBody[1].Data = {3};
  EXPECT_EQ(CodeOf(Event(api::EvFPGAInputSource, f)), 0u);
  EXPECT_EQ(fpgaLog->Lines(), (std::vector<std::string>{"fpga input source[0] info: 7",
                                                        "fpga input source[1] info: 9",
                                                        "fpga input source[0] info: 3"}));
  EXPECT_EQ(ErrorText(Event(api::EvFPGAInputSource, 1)), "assert frameRequestBody err");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
