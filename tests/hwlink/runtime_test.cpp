// The hardware plugin inside a running component runtime: registration,
// injection by object name, the greeting at ready, the time-code probe at
// run, and reports reaching a subscriber as events. The collaborators that
// are not part of the hardware link are stand-ins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/api/ostrand.h"
#include "corvane/plugin/hwcontroller/trellum/plugin.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/udp/udp.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "sim/console/console_sim.h"
#include "tests/hwlink/loopback.h"
#include "recording_websocket.h"
#include "zel/websocket.h"
#include "zel/zel.h"

namespace corvane::hwcontroller::trellum {
namespace {

using namespace std::chrono_literals;
namespace model = protocol::model;
namespace pudp = protocol::udp;

class DataCenterStandIn final : public zel::Component, public datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(datacenter::api::tag::DataTag tag,
                                const datacenter::api::Keys& keys) override {
    return map_.GetData(tag, keys);
  }
  zel::Result<zel::Any> SetData(datacenter::api::tag::DataTag tag, zel::Any value,
                                const datacenter::api::Keys& keys) override {
    return map_.SetData(tag, std::move(value), keys);
  }
  zel::Error DeleteData(datacenter::api::tag::DataTag tag,
                        const datacenter::api::Keys& keys) override {
    return map_.DeleteData(tag, keys);
  }

 private:
  testing::MapDataCenter map_;
};

class EthernetStandIn final : public zel::Component,
                              public servicehandler::system::ethernet::api::IEthernet {
 public:
  zel::Result<model::Ethernet> GetEthernetInfo(bool) override { return Fail(); }
  zel::Result<model::NetworkMode> GetEthernetMode() override { return Fail(); }
  zel::Result<std::vector<model::NetAdapter>> GetNetAdapter() override { return Fail(); }
  bool Ping(const std::string&) override { return false; }
  zel::Error SetDHCP(const std::string&) override { return Fail(); }
  zel::Error SetStaticIP(const std::string&, const model::EthernetInfo&) override { return Fail(); }

 private:
  static zel::Error Fail() { return zel::Error("not in this test"); }
};

using WebSocketStandIn = zel::testing::RecordingWebSocket;

// Subscribes to the console's reports.
class ReportListener final : public zel::Component {
 public:
  static constexpr uint32_t kCodes[] = {0x00060000, 0xF1001000, 0xF3010000, 0xF3020000,
                                        0x01000300, 0xE0000001, 0x000B1000};
  std::shared_ptr<const testing::PostedEvent> Wait(uint32_t code) {
    return received.Wait(code, 2s);
  }

 protected:
  zel::Error OnReady() override {
    for (uint32_t code : kCodes) {
      HandleEvent(code, [this](const zel::IMessage& m) {
        (void)received.PostEvent(received.AllocEvent(m.GetCode(), m.GetData(), m.GetSource()));
        return zel::NoReply();
      });
    }
    return {};
  }

 private:
  testing::EventRecorder received;
};

template <class T>
std::shared_ptr<zel::IMessageHandler> One() {
  static const auto one = std::make_shared<T>();
  return one;
}

TEST(HardwarePlugin, RunsInsideTheRuntime) {
  RegisterPlugin();
  ASSERT_FALSE(zel::RegisterPlugin(
      {.ID = "tests/hwlink",
       .version = "1.0.0",
       .components = {
           {"go.hwlinktest.datacenter", "1.0.0", &One<DataCenterStandIn>},
           {"go.hwlinktest.ethernet", "1.0.0", &One<EthernetStandIn>},
           {"go.hwlinktest.listener", "1.0.0", &One<ReportListener>},
           {std::string(zel::kWebSocketComponentID), "1.0.0", &One<WebSocketStandIn>}}}));
  // The program's single UDP component listens on every local address;
  // here it keeps to the loopback address.
  std::dynamic_pointer_cast<udp::UDP>(udp::New())->SetListenHost("127.0.0.1");

  const uint16_t listenPort = FreeUdpPort();
  ASSERT_NE(listenPort, 0);
  sim::console::ConsoleSim sim({.programPort = listenPort});
  ASSERT_FALSE(sim.Start());

  std::string tmpl = (std::filesystem::temp_directory_path() / "hwlink.XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  const auto config = dir / "zel.toml";
  std::ofstream(config) << zel::Format(R"([objects]
[[objects.object]]
componentID = "go.hwlinktest.datacenter"
objectName = "datacenter"
initParm = "{}"
[[objects.object]]
componentID = "go.hwlinktest.ethernet"
objectName = "servicehandler.system.ethernet"
initParm = "{}"
[[objects.object]]
componentID = "go.corvane.hwcontroller.trellum.mcu"
objectName = "hwcontroller.trellum.mcu"
initParm = "{}"
[[objects.object]]
componentID = "go.corvane.hwcontroller.trellum.udp"
objectName = "hwcontroller.trellum.udp"
initParm = '{"listenPort":%d,"sendPort":%d,"fpgaIP":"127.0.0.1","mcuIP":"127.0.0.1","localIP":"127.0.0.1","quorinPort":0,"boardCastPorts":[],"enableUnitTest":false}'
[[objects.object]]
componentID = "go.corvane.hwcontroller.trellum.ostrand"
objectName = "hwcontroller.trellum.ostrand"
initParm = "{}"
[[objects.object]]
componentID = "go.dravik.hwcontroller.trellum.fpga"
objectName = "hwcontroller.trellum.fpga"
initParm = "{}"
[[objects.object]]
componentID = "go.hwlinktest.listener"
objectName = "listener"
initParm = "{}"
)",
                                       listenPort, sim.Port());

  auto app = zel::NewApplication();
  ASSERT_FALSE(app->Start(config.string()));

  // Ready greeted both processors; run probed the time-code MCU.
  auto requests = sim.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].Code(), 0u);
  EXPECT_EQ(requests[1].Code(), 0x000A0000u);
  EXPECT_EQ(requests[2].DeviceIndex(), 2);

  auto mcu = zel::FindObjectAs<mcu::api::IMcu>("hwcontroller.trellum.mcu");
  ASSERT_TRUE(mcu.ok()) << mcu.error().Text();
  EXPECT_TRUE((*mcu)->SupportTimeCode());
  EXPECT_FALSE((*mcu)->SetFanSpeed(45));
  EXPECT_EQ(sim.Snapshot().fanRatio.at(1), 45);

  auto dc = zel::FindObjectAs<datacenter::api::DataCenter>("datacenter");
  ASSERT_TRUE(dc.ok());
  ASSERT_TRUE((*dc)->SetData(datacenter::api::tag::DataCenterUpgradeFlag, true, {}).ok());
  EXPECT_TRUE((*mcu)->SendToMCUControlTBar(1));

  auto fpga = zel::FindObjectAs<fpga::api::IFpga>("hwcontroller.trellum.fpga");
  ASSERT_TRUE(fpga.ok());
  EXPECT_TRUE((*fpga)->GetFPGASelfCheckInfo().ok());

  auto ostrand = zel::FindObjectAs<ostrand::api::IOstrandHandler>("hwcontroller.trellum.ostrand");
  ASSERT_TRUE(ostrand.ok());
  (*ostrand)->SendData({1, 2, 3});
  auto ws = std::dynamic_pointer_cast<WebSocketStandIn>(One<WebSocketStandIn>());
  EXPECT_EQ(ws->Sent(), (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));

  auto listener = std::dynamic_pointer_cast<ReportListener>(One<ReportListener>());
  ASSERT_FALSE(sim.PressKeys({9}));
  ASSERT_FALSE(sim.Bar({.Index = 0, .ADCValue = 300}));
  for (uint32_t code : {0x00060000u, 0xF3020000u}) {
    auto event = listener->Wait(code);
    ASSERT_TRUE(event) << code;
    EXPECT_EQ(event->GetSource(), "hwcontroller.trellum.udp");
    const auto* frame = zel::AnyCast<pudp::Frame>(event->GetData());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->RequestBody.at(0).CommandCode, code);
  }

  app->Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum
