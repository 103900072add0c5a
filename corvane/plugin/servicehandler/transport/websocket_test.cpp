#include "corvane/plugin/servicehandler/transport/websocket.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/plugin/testing/fakes.h"
#include "sim/device/device.h"

namespace corvane::servicehandler::transport {
namespace {

using namespace std::chrono_literals;
namespace model = corvane::protocol::model;

// Client types by serial number; records the frames multicast per type.
class FakeDiscovery final : public devicediscovery::api::IDevicediscovery {
 public:
  std::map<std::string, std::vector<int64_t>> types;
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string& sn) override {
    auto it = types.find(sn);
    if (it == types.end()) return zel::Error("getDeviceBySN failed: ");
    return it->second;
  }
  zel::Result<model::DeviceList> GetDevices(const std::vector<int64_t>&) override { return model::DeviceList{}; }
  zel::Error UpdateDeviceInfo(const model::Device&) override { return {}; }
};

using Frame = protocolhandler::websocket::websocket::api::Frame;
class FakePusher final : public protocolhandler::websocket::websocket::api::WebSocket {
 public:
  std::mutex mu;
  std::vector<std::pair<int64_t, size_t>> sent;  // client type, frame size
  zel::Error Broadcast(Frame) override { return {}; }
  zel::Error Multicast(Frame frame, int64_t clientType) override {
    std::lock_guard l(mu);
    sent.emplace_back(clientType, frame.size());
    return {};
  }
  zel::Error Unicast(Frame, const std::string&) override { return {}; }
  size_t Count() {
    std::lock_guard l(mu);
    return sent.size();
  }
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dev = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN1", .searchPort = 0});
    ASSERT_TRUE(dev.ok()) << dev.error().Text();
    dev_ = std::move(*dev);
    addr_ = "127.0.0.1:" + std::to_string(dev_->HttpPort());
    model::Device d;
    d.SN = "SN1";
    d.IP = "127.0.0.1";
    dc_.Put(datacenter::api::tag::DataCenterMemDataDeviceInfo, d);
    disc_.types["SN1"] = {0, 2};
    client_.DeviceDiscovery.Set(&disc_);
    client_.Pusher.Set(&pusher_);
    client_.Eventdispatcher.Set(&events_);
    client_.Exception.Set(&tasks_);
    client_.Datacenter.Set(&dc_);
    Init("");
  }
  void Init(const std::string& initParm) {
    (void)client_.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemInit, initParm));
    (void)client_.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady, {}));
  }

  std::unique_ptr<sim::device::Device> dev_;
  std::string addr_;
  FakeDiscovery disc_;
  FakePusher pusher_;
  testing::EventRecorder events_;
  testing::TaskThreads tasks_;
  testing::MapDataCenter dc_;
  Client client_;
};

TEST_F(TransportTest, ConfigDefaults) {
  EXPECT_EQ(client_.Config().URL, "/tessil/v1/ws");
  Init(R"({"url":"/other/ws","readbuffersize":-1})");
  EXPECT_EQ(client_.Config().URL, "/other/ws");
  EXPECT_EQ(client_.Config().ReadBufferSize, 2048);
  Init(R"({"url":""})");
  EXPECT_EQ(client_.Config().URL, "/tessil/v1/ws");
}

TEST_F(TransportTest, LinkPingRelayEventsAndDisconnect) {
  ASSERT_FALSE(client_.Connect(addr_, "ws"));
  ASSERT_FALSE(client_.Connect(addr_, "ws"));  // exists: no second dial
  ASSERT_TRUE(dev_->WaitLinks(1, 2s));
  EXPECT_EQ(dev_->Links(), 1u);
  EXPECT_TRUE(client_.Ping(addr_));  // the device pings every second

  // Relayed to both client types; 0xC0104 also as a sent event, before the
  // next frame is handled.
  dev_->SendFrame(0xC0104, R"({"projectId":"p1"})");
  dev_->SendFrame(0x101101, R"({"x":1})");
  for (int i = 0; i < 300 && pusher_.Count() < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pusher_.Count(), 4u);
  auto posted = events_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]->code, 0xC0104u);
  const auto* warp = zel::AnyCast<model::DataChangeWarp>(posted[0]->data);
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(warp->SN, "SN1");

  // A frame that claims another device, and bytes that are no frame: relayed
  // to nobody.
  dev_->SendFrame(0xC0104, R"({})", "SN-OTHER");
  dev_->SendRaw("not a frame");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pusher_.Count(), 4u);
  EXPECT_EQ(events_.Posted().size(), 1u);

  ASSERT_FALSE(client_.Disconnect(addr_));
  EXPECT_EQ(client_.Disconnect(addr_).Text(), "not found connection with addr [" + addr_ + "]");
  EXPECT_FALSE(client_.Ping(addr_));
  EXPECT_TRUE(dev_->WaitLinks(0, 2s));
}

TEST_F(TransportTest, PingFailsWhenTheDeviceIsSilentOrTheLinkCloses) {
  dev_->SetPinging(false);
  ASSERT_FALSE(client_.Connect(addr_, "ws"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.Ping(addr_));  // no ping within 3 s
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);

  // The link closing while a Ping waits ends that Ping with false at once.
  std::thread drop([&] {
    std::this_thread::sleep_for(300ms);
    dev_->DropLinks();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.Ping(addr_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  drop.join();
  for (int i = 0; i < 100 && client_.Ping(addr_); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client_.Disconnect(addr_).Text(), "not found connection with addr [" + addr_ + "]");
}

TEST_F(TransportTest, DialFailureIsReturned) {
  auto err = client_.Connect("127.0.0.1:1", "ws");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("connect: 127.0.0.1:1,protocol =ws, error: ", 0), 0u) << err.Text();
}

}  // namespace
}  // namespace corvane::servicehandler::transport
