// The hardware link against the simulated console on the loopback address:
// the transport's greeting, time-outs, tries and reply matching, the command
// sets' frames on the wire, and reports becoming events.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/testing/hex.h"
#include "corvane/plugin/hwcontroller/trellum/testing/sim_link.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/console.h"
#include "corvane/plugin/hwcontroller/trellum/udp/udp.h"
#include "sim/console/console_sim.h"
#include "tests/hwlink/loopback.h"

namespace corvane::hwcontroller::trellum {
namespace {

namespace model = protocol::model;
namespace pudp = protocol::udp;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::console::kFpga;
using sim::console::kMcu;
using sim::console::Rule;

constexpr uint32_t kEcho = 0x7E000001;  // a command the simulator echoes
constexpr uint32_t kEcho2 = 0x7E000002;

pudp::Header Mcu(uint32_t code) {
  return {.Code = code, .DeviceType = 1, .DeviceIndex = 0, .PackageMode = 0, .IsNeedReply = 1};
}
pudp::Header Fpga(uint32_t code) {
  return {.Code = code, .DeviceType = 0, .DeviceIndex = 0, .PackageMode = 0, .IsNeedReply = 1};
}
std::vector<pudp::FrameRequestBody> Body(uint32_t code, Bytes data = {1, 2, 3}) {
  return *pudp::EncodeFrameRequestBody(code, data);
}
std::vector<model::McuConnMechanism> Tries(int64_t timeout, int64_t tries) {
  return {{.Timeout = timeout, .RetryTimes = tries}};
}

class HwLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(link.Start());
    mcu.UDP.Set(link.handler.get());
    mcu.DataCenter.Set(&dc);
    fpga.UDP.Set(link.handler.get());
    sim.ClearRequests();
    greeting = log->Lines();
    log->Clear();
  }

  // The simulator's requests of one command code.
  std::vector<sim::console::Request> RequestsOf(uint32_t code) {
    std::vector<sim::console::Request> out;
    for (auto& r : sim.Requests()) {
      if (r.Code() == code) out.push_back(r);
    }
    return out;
  }

  testing::MapDataCenter dc;
  std::shared_ptr<testing::LineLogger> log = std::make_shared<testing::LineLogger>();
  testing::SimLink link{log};
  testing::EventRecorder& events = link.events;
  sim::console::ConsoleSim& sim = link.sim;
  std::unique_ptr<udp::internal::Console>& console = link.console;
  std::vector<std::string> greeting;  // the lines logged while greeting
  mcu::Manager mcu;
  fpga::Manager fpga;
};

TEST_F(HwLink, GreetsBothProcessorsAtStart) {
  auto count = [&](std::string_view part) {
    return std::count_if(greeting.begin(), greeting.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("mcu handshake success"), 1);
  EXPECT_EQ(count("fpga  handshake success,data is"), 1);
  // A second greeting, watched on the wire.
  console->Handshake();
  auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].DeviceType(), kMcu);
  EXPECT_EQ(requests[0].Code(), 0u);
  EXPECT_EQ(requests[0].frame.RequestBody[0].Data, Bytes{0});
  EXPECT_EQ(requests[1].DeviceType(), kFpga);
  EXPECT_EQ(requests[1].Code(), 0x000A0000u);
  EXPECT_EQ(requests[1].frame.RequestBody[0].ErrorCode, 1);  // the FPGA body carries its length
}

TEST_F(HwLink, TBarFrameOnTheWire) {
  pudp::FrameSequence().Set(1);
  ASSERT_FALSE(mcu.SendToMCUControlTBar(1));
  auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, testing::Hex("55 BB 00 00 00 01 02 00 18 00 61 01 01 00 00 00 00 00 "
                                          "00 00 00 00 01 00 02 F3 00 00 02 00 00 01 87 02"));
  EXPECT_EQ(sim.Snapshot().tbarLock.at(0), 1);
}

TEST_F(HwLink, McuOperationsReachTheSimulatedBoard) {
  ASSERT_FALSE(mcu.SetMcuLight({{.Index = 4,
                                 .Mode = 1,
                                 .Brightness = 9,
                                 .R = 1,
                                 .G = 2,
                                 .B = 3,
                                 .OnHoldTime = 0,
                                 .OffHoldTime = 0},
                                {.Index = 5,
                                 .Mode = 0,
                                 .Brightness = 0,
                                 .R = 0,
                                 .G = 0,
                                 .B = 0,
                                 .OnHoldTime = 0,
                                 .OffHoldTime = 0}},
                               1));
  ASSERT_FALSE(mcu.SetFanSpeed(60));
  ASSERT_FALSE(mcu.SetMcuScreenSource(3, 5, {.Enable = 1, .Layout = {100, 50, 1920, 1080}}));
  ASSERT_FALSE(mcu.SetMcuScreenSource(4, 1, {.Enable = 1, .Layout = {0, 0, 640, 480}}));
  ASSERT_FALSE(mcu.CloseMCUScreenSource(4));
  ASSERT_FALSE(mcu.CalibrationBar(0, 4000, 100));
  ASSERT_FALSE(mcu.ResetIC());
  ASSERT_FALSE(mcu.HWControl(2, 0, 2));
  ASSERT_FALSE(mcu.MouseControl({.KeyState = 1, .X = 10, .Y = 20, .Wheel = 0}));
  ASSERT_FALSE(mcu.CloseSmartScreenLogo());
  model::TimeCodeInfo tc;
  tc.TimeCodeStartEndTime = {.StartTime = "01:02:03:04", .EndTime = "24:00:00"};
  ASSERT_FALSE(mcu.SetTimeCodeParam(tc, true, true, true));

  sim::console::State s = sim.Snapshot();
  EXPECT_EQ(s.lights.size(), 2u);
  EXPECT_EQ(s.lights.at({1, 4}).Brightness, 9);
  EXPECT_EQ(s.fanRatio, (std::map<int, uint8_t>{{0, 60}, {1, 60}}));
  ASSERT_EQ(s.windows.size(), 1u);
  EXPECT_EQ(s.windows.at(3).LayerH, 1920u);
  EXPECT_EQ(s.windows.at(3).ScreenV, 1080u);
  EXPECT_EQ(s.calibration.at(0), (std::pair<uint16_t, uint16_t>{4000, 100}));
  EXPECT_EQ(s.resetLevels, (std::vector<model::ICIO>{{0, 0}, {0, 1}}));
  EXPECT_EQ(s.hwCommands.at(0), (model::DeviceControl{0, 2, 0, 2}));
  EXPECT_EQ(s.mouse.at(0).Y, 20);
  EXPECT_EQ(s.fpgaRegisters.at(0x202000), Bytes{0});
  ASSERT_TRUE(s.timeCode);
  EXPECT_EQ(s.timeCode->StartFrame, 4);
  EXPECT_EQ(s.timeCode->EndHour, 24);

  ASSERT_FALSE(sim.Bar({.Index = 0, .ADCValue = 777}));
  EXPECT_EQ(*mcu.GetBarPosition(0), 777);
  sim.Update([](sim::console::State& st) { st.ioLevel[1] = 0; });
  EXPECT_EQ(*mcu.GetIOStates(mcu::api::Cap), (model::IOStateRes{1, 0}));
  EXPECT_EQ(mcu.DeviceCheckInfo({0, 1, 0})->Year, 2024);
  EXPECT_EQ(mcu.DevicePowerInfo({0, 6, 1})->InputVol, 2200);
  EXPECT_EQ(mcu.GetTimingByInterfaceID({2})->HActive, 1920);
  EXPECT_EQ(*mcu.GetFPGAFileAttr(), 1);
  mcu.InitTimeCodeSupport();
  EXPECT_TRUE(mcu.SupportTimeCode());
}

TEST_F(HwLink, SerialNumberZoneIsWrittenAndReadBack) {
  const std::string sn = "TRL-2024-000123";
  ASSERT_FALSE(mcu.SendUpgradeDescribe(
      {.FileTotalLen = static_cast<uint32_t>(sn.size()), .FileType = 0x300, .FileIndex = 0}));
  ASSERT_FALSE(mcu.SendSinglePackage({.Index = 0, .RAM = zel::Bytes(sn.begin(), sn.end())}));
  auto zone = mcu.FileZoneReceive({.Addr = 0, .Len = static_cast<uint32_t>(sn.size())});
  ASSERT_TRUE(zone.ok()) << zone.error().Text();
  EXPECT_EQ(std::string(zone->RAM.begin(), zone->RAM.begin() + sn.size()), sn);
  EXPECT_EQ(sim.Snapshot().transfers.at(0).Assembled(), Bytes(sn.begin(), sn.end()));
}

TEST_F(HwLink, FpgaOperationsReachTheSimulatedFpga) {
  auto info = fpga.GetFPGASelfCheckInfo();
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->DDRState, 1);
  auto metric = fpga.GetFPGAMetric();
  ASSERT_TRUE(metric.ok());
  model::FpgaState state;
  ASSERT_FALSE(pudp::DecodeUserData(metric->RequestBody[0].Data, state));
  EXPECT_EQ(state.ClockFrequency, 148500000u);
  auto osd = fpga.SetFPGASmartScreenOsd(257);
  ASSERT_TRUE(osd.ok()) << osd.error().Text();
  EXPECT_EQ(sim.Snapshot().osd, 1);
  ASSERT_FALSE(fpga.SetNoSignal(3));
  EXPECT_EQ(sim.Snapshot().noSignal, 3);
  sim.Update([](sim::console::State& s) { s.sourceState.HDMIState = 1; });
  auto sources = fpga.GetFPGASmartScreenSource();
  ASSERT_TRUE(sources.ok());
  EXPECT_EQ(sources->RequestBody[0].Data[2], 1);

  sim.SetRule(kFpga, 0x000B0000, {.errorCode = 1, .extraBodyErrors = {2}});
  EXPECT_EQ(fpga.GetFPGAMetric().error().Text(), "GetFPGAMetric fpga WriteMessage errcode :3");
}

TEST_F(HwLink, McuRequestIsTriedAgainWithTheSameBytes) {
  sim.SetRule(kMcu, kEcho, {.silent = true});
  const auto start = std::chrono::steady_clock::now();
  auto reply = console->SendMessage(Mcu(kEcho), Body(kEcho), Tries(1, 2));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.error().Text(), "mcu receive timeout, retry max times ");
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 3s);
  auto sent = RequestsOf(kEcho);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].raw, sent[1].raw);
  EXPECT_EQ(log->Count("SendMessage---timeout--mcu---"), 2u);

  // A try that is dropped is made up by the next.
  sim.SetRule(kMcu, kEcho, {.dropNext = 1});
  reply = console->SendMessage(Mcu(kEcho), Body(kEcho), Tries(1, 3));
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  EXPECT_EQ(RequestsOf(kEcho).size(), 4u);

  // No tries: nothing is sent.
  reply = console->SendMessage(Mcu(kEcho), Body(kEcho), Tries(1, 0));
  EXPECT_EQ(reply.error().Text(), "mcu receive timeout, retry max times ");
  EXPECT_EQ(RequestsOf(kEcho).size(), 4u);
}

TEST_F(HwLink, McuWaitsThreeSecondsPerTryByDefault) {
  sim.SetRule(kMcu, kEcho, {.silent = true});
  const auto start = std::chrono::steady_clock::now();
  auto reply =
      console->SendMessage(Mcu(kEcho), Body(kEcho), {{.Timeout = std::nullopt, .RetryTimes = 1}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(reply.ok());
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 4s);
}

TEST_F(HwLink, WithoutATimeCodeMcuTheProbeGivesUpAfterThreeTries) {
  sim.SetRule(kMcu, 0x00000001, {.silent = true});
  const auto start = std::chrono::steady_clock::now();
  mcu.InitTimeCodeSupport();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(mcu.SupportTimeCode());
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 11s);
  EXPECT_EQ(RequestsOf(0x00000001).size(), 3u);
}

TEST_F(HwLink, FpgaRequestIsSentOnceAndWaitsOneSecond) {
  sim.SetRule(kFpga, kEcho, {.silent = true});
  const auto start = std::chrono::steady_clock::now();
  auto reply = console->SendMessage(Fpga(kEcho), Body(kEcho), Tries(5, 5));  // no MCU rules
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.error().Text(), "fpga receive timeout");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(RequestsOf(kEcho).size(), 1u);
}

TEST_F(HwLink, LateReplyDoesNotAnswerTheNextRequest) {
  for (int type : {kMcu, kFpga}) {
    SCOPED_TRACE(type);
    sim.SetRule(type, kEcho, {.delay = 1300ms});
    auto header = type == kMcu ? Mcu(kEcho) : Fpga(kEcho);
    auto late = console->SendMessage(header, Body(kEcho), Tries(1, 1));
    EXPECT_FALSE(late.ok());
    std::this_thread::sleep_for(1000ms);  // the late reply is in by now
    header.Code = kEcho2;
    auto next = console->SendMessage(header, Body(kEcho2), Tries(1, 1));
    ASSERT_TRUE(next.ok()) << next.error().Text();
    EXPECT_EQ(next->RequestBody.at(0).CommandCode, kEcho2);
  }
}

TEST_F(HwLink, ReplyWithAnotherSequenceNumberIsStillTheReply) {
  sim.SetRule(kMcu, kEcho, {.seq = 0x1234});
  auto reply = console->SendMessage(Mcu(kEcho), Body(kEcho), {});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->Head.FrameSeqNumber, 0x1234);
  EXPECT_EQ(log->Count("mcu send/receive package is not pair"), 1u);
}

TEST_F(HwLink, SecondMcuRequestGivesUpWhileTheFpgaGoesOn) {
  sim.SetRule(kMcu, kEcho, {.silent = true});
  auto first = std::async(std::launch::async, [&] {
    return console->SendMessage(Mcu(kEcho), Body(kEcho), Tries(1, 3));  // holds ~3 s
  });
  ASSERT_TRUE(sim.WaitRequests(1, 2s));
  const auto start = std::chrono::steady_clock::now();
  auto fpgaReply = console->SendMessage(Fpga(kEcho2), Body(kEcho2), {});
  EXPECT_TRUE(fpgaReply.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);  // the MCU holds its lock ~3 s
  // Deadline 1 s x 1 + 1 s: ends before the first request lets go.
  auto second = console->SendMessage(Mcu(kEcho2), Body(kEcho2), Tries(1, 1));
  EXPECT_EQ(second.error().Text(), "mcu apply lock failed ,err is context deadline exceeded");
  EXPECT_FALSE(first.get().ok());
}

TEST_F(HwLink, ReportsBecomeEvents) {
  ASSERT_FALSE(sim.PressKeys({3, 17}));
  ASSERT_FALSE(sim.IOState(0, 0));
  ASSERT_FALSE(sim.Knob({.Index = 2, .ADCValue = 0x8003, .Tick = 9}));
  ASSERT_FALSE(sim.Bar({.Index = 0, .ADCValue = 512}));
  ASSERT_FALSE(sim.SourceTiming({.InterfaceID = 1,
                                 .HTotal = 0,
                                 .HActive = 1280,
                                 .HSync = 0,
                                 .HFrontPorch = 0,
                                 .VTotal = 0,
                                 .VActive = 720,
                                 .VSync = 0,
                                 .VFrontPorch = 0,
                                 .FreqX100 = 5000,
                                 .HSyncPolarity = 0,
                                 .VSyncPolarity = 0,
                                 .PreDeNum = 0}));
  model::MCUReportTime t{};
  t.Hour = 10;
  ASSERT_FALSE(sim.TimeCode(t));
  model::SourceState src{};
  src.MVR1State = 1;
  ASSERT_FALSE(sim.InputSource(src));

  struct Want {
    uint32_t code;
    int deviceType;
    int deviceIndex;
  };
  for (Want w : {Want{0x00060000, 1, 0}, Want{0xF1001000, 1, 0}, Want{0xF3010000, 1, 1},
                 Want{0xF3020000, 1, 1}, Want{0x01000300, 1, 0}, Want{0xE0000001, 1, 2},
                 Want{0x000B1000, 0, 0}}) {
    SCOPED_TRACE(w.code);
    auto event = events.Wait(w.code, 2s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetSource(), "hwcontroller.trellum.udp");
    const auto* frame = zel::AnyCast<pudp::Frame>(event->GetData());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameBody.DeviceType, w.deviceType);
    EXPECT_EQ(frame->FrameBody.DeviceIndex, w.deviceIndex);
  }
  const auto* keys = zel::AnyCast<pudp::Frame>(events.Wait(0x00060000, 0s)->GetData());
  ASSERT_EQ(keys->RequestBody.at(0).Data.size(), 32u);
  // Keys 3 and 17 pressed: their bits are 0, every other bit 1.
  EXPECT_EQ(keys->RequestBody[0].Data[0], 0xF7);
  EXPECT_EQ(keys->RequestBody[0].Data[2], 0xFD);
  for (size_t i : {1u, 3u, 31u}) EXPECT_EQ(keys->RequestBody[0].Data[i], 0xFF) << i;
  model::KnobMCUData knob;
  ASSERT_FALSE(pudp::DecodeUserData(
      zel::AnyCast<pudp::Frame>(events.Wait(0xF3010000, 0s)->GetData())->RequestBody[0].Data,
      knob));
  EXPECT_EQ(knob, (model::KnobMCUData{2, 0x8003, 9}));

  // Reports of lid, time code and input source are never logged.
  EXPECT_EQ(log->Count("[receive] [0]"), 0u);  // the input-source report
  EXPECT_EQ(log->Count("[receive] [1]"), 4u);  // keys, knobs, bars, timing
}

TEST_F(HwLink, ReportNeverAnswersAWaitingRequest) {
  sim.SetRule(kMcu, 0xF3020000, {.silent = true});
  auto waiting = std::async(std::launch::async, [&] {
    return console->SendMessage(Mcu(0xF3020000), Body(0xF3020000, {0}), Tries(1, 1));
  });
  ASSERT_TRUE(sim.WaitRequests(1, 2s));
  ASSERT_FALSE(sim.Bar({.Index = 0, .ADCValue = 1}));
  EXPECT_EQ(waiting.get().error().Text(), "mcu receive timeout, retry max times ");
  EXPECT_TRUE(events.Wait(0xF3020000, 1s));
}

TEST_F(HwLink, SurvivesABurstOfMalformedDatagrams) {
  std::mt19937 rng(7);
  pudp::Frame good;
  good.FrameBody.Mix = 0x11;
  good.FrameBody.DeviceType = 1;
  good.RequestBody.push_back({{0x00060000, 0, 32}, Bytes(32, 0)});
  const Bytes frame = sim::console::EncodeDeviceFrame(good);
  for (int i = 0; i < 300; ++i) {
    Bytes bad;
    switch (i % 6) {
      case 0:  // noise
        bad.resize(rng() % 64);
        for (auto& b : bad) b = static_cast<uint8_t>(rng());
        break;
      case 1:  // cut short
        bad.assign(frame.begin(), frame.begin() + static_cast<long>(rng() % frame.size()));
        break;
      case 2:  // wrong checksum
        bad = frame;
        bad.back() ^= 0x5A;
        break;
      case 3:  // the program's own delimiter
        bad = frame;
        std::swap(bad[0], bad[1]);
        break;
      case 4: {  // a body longer than the datagram
        bad = frame;
        bad[28] = 0xFF;
        uint16_t sum = 0;
        for (size_t k = 0; k + 2 < bad.size(); ++k) sum = static_cast<uint16_t>(sum + bad[k]);
        bad[bad.size() - 2] = static_cast<uint8_t>(sum);
        bad[bad.size() - 1] = static_cast<uint8_t>(sum >> 8);
        break;
      }
      default:  // no request body
        bad.assign(frame.begin(), frame.begin() + 22);
        bad.push_back(0);
        bad.push_back(0);
        {
          uint16_t sum = 0;
          for (size_t k = 0; k + 2 < bad.size(); ++k) sum = static_cast<uint16_t>(sum + bad[k]);
          bad[22] = static_cast<uint8_t>(sum);
          bad[23] = static_cast<uint8_t>(sum >> 8);
        }
        break;
    }
    ASSERT_FALSE(sim.SendRaw(bad));
  }
  EXPECT_TRUE(console->SendMessage(Mcu(kEcho), Body(kEcho), {}).ok());
  ASSERT_FALSE(sim.PressKeys({1}));
  EXPECT_TRUE(events.Wait(0x00060000, 2s));
  EXPECT_EQ(events.Posted().size(), 1u);
}

TEST_F(HwLink, OtherDeviceTypesSendNothing) {
  pudp::Header header = Mcu(kEcho);
  header.DeviceType = 2;
  auto reply = console->SendMessage(header, Body(kEcho), {});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, pudp::Frame{});
  EXPECT_EQ(console->SendMessage(Mcu(kEcho), {}, {}).error().Text(),
            "code:2113929217 deviceType: 1 current obect must not nil,should be struct");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(HwLink, MetricFramesAreNotLogged) {
  ASSERT_TRUE(fpga.GetFPGAMetric().ok());
  ASSERT_TRUE(mcu.GetIOStates(0).ok());
  EXPECT_EQ(log->Count("Generate Frame"), 0u);
  EXPECT_EQ(log->Count("[receive]"), 0u);
  ASSERT_TRUE(mcu.GetBarPosition(0).ok());
  EXPECT_EQ(log->Count("Generate Frame"), 1u);
  EXPECT_EQ(log->Count("code:f3020000 deviceType:1"), 1u);
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum

namespace corvane::hwcontroller::trellum {
namespace {

zel::Reply Deliver(zel::IMessageHandler& object, uint32_t type, uint32_t code, zel::Any data = {}) {
  return object.HandleMessage(*zel::AllocMessage(type, code, std::move(data)));
}

TEST(UdpComponent, StartsAtReadyAndGreets) {
  testing::TaskThreads tasks;
  testing::EventRecorder events;
  const uint16_t listenPort = FreeUdpPort();
  ASSERT_NE(listenPort, 0);
  sim::console::ConsoleSim sim({.programPort = listenPort});
  ASSERT_FALSE(sim.Start());
  {
    udp::UDP component;
    component.EventDispatcher.Set(&events);
    component.Exception.Set(&tasks);
    component.SetListenHost("127.0.0.1");
    const std::string initParm = zel::Format(
        R"({"listenPort":%d,"sendPort":%d,"fpgaIP":"127.0.0.1","mcuIP":"127.0.0.1",)"
        R"("localIP":"127.0.0.1","quorinPort":0,"boardCastPorts":[5100],"enableUnitTest":false})",
        listenPort, sim.Port());
    EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemInit, initParm).ok());
    EXPECT_EQ(component.config().BoardCastPorts, std::vector<int64_t>{5100});
    auto ready = Deliver(component, zel::kMessageTypeSystem, zel::kSystemReady);
    EXPECT_TRUE(ready.ok());
    EXPECT_EQ(component.ListenPort(), listenPort);
    auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u);  // both greetings answered at the first try
    EXPECT_EQ(requests[0].Code(), 0u);
    EXPECT_EQ(requests[1].Code(), 0x000A0000u);

    auto reply = component.SendMessage(Mcu(kEcho), Body(kEcho));
    ASSERT_TRUE(reply.ok()) << reply.error().Text();

    // Event 1011 takes only a list of adapters.
    EXPECT_EQ(Deliver(component, zel::kMessageTypeEvent, 1011, std::string("x")).error().Text(),
              "updateConnectByIPUpdate call GetData error");
    EXPECT_TRUE(
        Deliver(component, zel::kMessageTypeEvent, 1011, std::vector<model::NetAdapter>{}).ok());
    EXPECT_EQ(Deliver(component, zel::kMessageTypeCommand, 1).error().Text(),
              "commandMessage code is not defined");

    // A media-server socket opens for the adapter's address. A stop (a power
    // request that leaves the program running) keeps it and the console
    // link; shutdown closes it.
    model::NetAdapter adapter;
    adapter.IP = "127.0.0.1";
    EXPECT_TRUE(Deliver(component, zel::kMessageTypeEvent, 1011,
                        std::vector<model::NetAdapter>{adapter})
                    .ok());
    const model::Extra to{.Port = 9, .IP = "127.0.0.1"};
    model::TLVFrame probe;
    probe.Data = {{.Tag = 128, .Length = 0, .Value = {}}};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (component.SendQuorinMessage(probe, to) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(component.SendQuorinMessage(probe, to));
    EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemStop).ok());
    EXPECT_FALSE(component.SendQuorinMessage(probe, to));
    auto again = component.SendMessage(Mcu(kEcho), Body(kEcho));
    EXPECT_TRUE(again.ok()) << again.error().Text();
    EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemShutdown).ok());
    EXPECT_EQ(component.SendQuorinMessage(probe, to).Text(), "quorin send message failed");
  }
}

TEST(UdpComponent, UnitTestModeStartsNothing) {
  udp::UDP component;
  // A bad initParm is logged; the runtime is never told.
  EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemInit, std::string("{")).ok());
  EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemInit,
                      std::string(R"({"enableUnitTest":true,"listenPort":1})"))
                  .ok());
  // Object-init data that is no text is refused and changes nothing.
  EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemInit, int64_t{7}).ok());
  EXPECT_TRUE(component.config().EnableUnitTest);
  EXPECT_EQ(component.config().ListenPort, 1);
  EXPECT_TRUE(Deliver(component, zel::kMessageTypeSystem, zel::kSystemReady).ok());
  EXPECT_EQ(component.ListenPort(), 0);
  EXPECT_EQ(component.SendMessage(Mcu(kEcho), Body(kEcho)).error().Text(),
            "udp transport is not started");
  EXPECT_EQ(component.SendQuorinMessage({}, {}).Text(), "quorin send message failed");
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum
