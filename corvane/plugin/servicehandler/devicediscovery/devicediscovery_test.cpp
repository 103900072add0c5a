#include "corvane/plugin/servicehandler/devicediscovery/devicediscovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/datacenter/manager/datacenter.h"
#include "corvane/plugin/testing/fakes.h"
#include "ws_client.h"
#include "zel/json.h"

namespace corvane::servicehandler::devicediscovery {
namespace {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace dcm = corvane::datacenter::manager;
using namespace std::chrono_literals;

// The runtime configuration (tag 20001): client type 0 shows model 4097.
class ConfigStore final : public dcm::internal::IStore {
 public:
  zel::Result<zel::Any> Get(dcm::tag::DataTag t, const corvane::datacenter::api::Keys&) override {
    if (t != 20001) return zel::Error("no store");
    config::SystemConfig c;
    c.ClientTypes = {config::ClientTypeConfig{0, {config::SupportDevice{4097}}}};
    return zel::Any(c);
  }
  zel::Result<zel::Any> Set(dcm::tag::DataTag, zel::Any, const corvane::datacenter::api::Keys&) override {
    return zel::Error("no store");
  }
  zel::Error Delete(dcm::tag::DataTag, const corvane::datacenter::api::Keys&) override { return {}; }
};

// Links that open at once and stay alive while `alive`.
class FakeLinks final : public corvane::servicehandler::transport::api::Transporter {
 public:
  std::atomic<bool> alive{true};
  zel::Error Connect(const std::string& addr, const std::string&) override {
    std::lock_guard lock(mu_);
    calls_.push_back("connect " + addr);
    return {};
  }
  zel::Error Disconnect(const std::string& addr) override {
    std::lock_guard lock(mu_);
    calls_.push_back("disconnect " + addr);
    return {};
  }
  bool Ping(const std::string&) override { return alive; }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class NoAdapters final : public corvane::servicehandler::system::ethernet::api::IEthernet {
 public:
  zel::Result<model::Ethernet> GetEthernetInfo(bool) override { return zel::Error("not used"); }
  zel::Result<model::NetworkMode> GetEthernetMode() override { return zel::Error("not used"); }
  zel::Result<std::vector<model::NetAdapter>> GetNetAdapter() override { return std::vector<model::NetAdapter>{}; }
  bool Ping(const std::string&) override { return false; }
  zel::Error SetDHCP(const std::string&) override { return zel::Error("not used"); }
  zel::Error SetStaticIP(const std::string&, const model::EthernetInfo&) override { return zel::Error("not used"); }
};

// The device pushes, as "SN online".
class DevicePushes final : public corvane::protocolhandler::websocket::websocket::api::WebSocket {
  using Frame = corvane::protocolhandler::websocket::websocket::api::Frame;

 public:
  zel::Error Broadcast(Frame) override { return {}; }
  zel::Error Multicast(Frame frame, int64_t) override {
    auto msg = corvane::protocol::uniform::Decode(corvane::protocol::uniform::ByteView(frame.data(), frame.size()));
    model::DeviceList list;
    if (msg.ok()) (void)zel::json::Unmarshal(msg->Data.AsString(), list);
    std::lock_guard lock(mu_);
    for (const auto& d : list.List) pushes_.push_back(d.SN + " " + std::to_string(d.Online));
    return {};
  }
  zel::Error Unicast(Frame, const std::string&) override { return {}; }
  std::vector<std::string> Pushes() {
    std::lock_guard lock(mu_);
    return pushes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> pushes_;
};

// Runs tasks on threads of their own, or refuses them while `refuse`.
class Tasks final : public zel::IExceptionManager {
 public:
  std::atomic<bool> refuse{false};
  zel::Error StartTask(std::function<void()> task) override {
    if (refuse) return zel::Error("no thread");
    return threads.StartTask(std::move(task));
  }
  corvane::testing::TaskThreads threads;
};

model::Device Answer(const std::string& sn, const std::string& ip) {
  model::Device d;
  d.SN = sn;
  d.IP = ip;
  d.ModelID = 4097;
  d.Protocols = {model::DeviceProtocol{.Port = 9, .LinkType = "websocket"}};
  return d;
}

class DeviceDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    discovery_ = std::make_shared<DeviceDiscovery>();
    discovery_->DataCenter.Set(&dc_);
    discovery_->Exception.Set(&tasks_);
    discovery_->Transport.Set(&links_);
    discovery_->Pusher.Set(&pushes_);
    discovery_->Ethernet.Set(&adapters_);
    for (uint32_t code : {zel::kSystemInit, zel::kSystemReady, zel::kSystemRun}) {
      auto r = discovery_->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code, std::string("{}")));
      ASSERT_FALSE(r.error()) << r.error().Text();
    }
  }
  void TearDown() override {
    (void)discovery_->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
    (void)discovery_->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown));
    tasks_.threads.Join();
  }
  bool Registered(const std::string& sn) { return dc_.GetData(5001, {zel::Any(sn)}).ok(); }

  dcm::DataCenterImpl dc_{std::make_unique<ConfigStore>(), std::make_unique<ConfigStore>(),
                          [](dcm::tag::DataTag, corvane::datacenter::api::DataCenterChangeMsg) {}};
  Tasks tasks_;
  FakeLinks links_;
  DevicePushes pushes_;
  NoAdapters adapters_;
  std::shared_ptr<DeviceDiscovery> discovery_;
};

// A record is stored (and pushed) only while its device's link is watched,
// and only for the address the link goes to: a late writer never brings a
// departed device back.
TEST_F(DeviceDiscoveryTest, UpdatesReachOnlyADeviceThatIsOnline) {
  model::Device d = Answer("SN1", "127.0.0.5");
  EXPECT_EQ(discovery_->UpdateDeviceInfo(d).Text(), "device SN1 (127.0.0.5) is not online");
  EXPECT_FALSE(Registered("SN1"));

  ASSERT_TRUE(discovery_->DeviceAnswered(d));
  ASSERT_TRUE(zeltest::Eventually([&] { return Registered("SN1"); }));
  d = *zel::AnyCast<model::Device>(*dc_.GetData(5001, {zel::Any(std::string("SN1"))}));
  EXPECT_EQ(d.Online, 1);
  d.ProjectInfo.ProjectID = "p1";
  EXPECT_FALSE(discovery_->UpdateDeviceInfo(d));
  auto stored = dc_.GetData(5001, {zel::Any(std::string("SN1"))});
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(zel::AnyCast<model::Device>(*stored)->ProjectInfo.ProjectID, "p1");
  model::Device elsewhere = d;
  elsewhere.IP = "127.0.0.6";
  elsewhere.ProjectInfo.ProjectID = "p2";
  EXPECT_EQ(discovery_->UpdateDeviceInfo(elsewhere).Text(), "device SN1 (127.0.0.6) is not online");

  // The link is lost: offline, and a late update stays out.
  links_.alive = false;
  ASSERT_TRUE(zeltest::Eventually([&] { return !Registered("SN1"); }, 5s));
  EXPECT_TRUE(discovery_->UpdateDeviceInfo(d));
  EXPECT_FALSE(Registered("SN1"));
  EXPECT_TRUE(discovery_->GetDevices({}).value().List.empty());
  EXPECT_TRUE(zeltest::Eventually([&] { return pushes_.Pushes().size() == 3; }));  // the offline push follows the removal
  EXPECT_EQ(pushes_.Pushes(), (std::vector<std::string>{"SN1 1", "SN1 1", "SN1 0"}));
}

// A link whose check cannot be started is closed again: nobody would see it
// end, so the device is neither stored nor pushed.
// A stop leaves the program running when the power request neither reboots
// nor powers off: answers are still registered and a lost link still takes
// its device offline. After shutdown the registry takes no answer.
TEST_F(DeviceDiscoveryTest, TheRegistryOutlivesAStop) {
  ASSERT_TRUE(discovery_->DeviceAnswered(Answer("SN1", "127.0.0.5")));
  ASSERT_TRUE(zeltest::Eventually([&] { return Registered("SN1"); }));
  ASSERT_FALSE(discovery_->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop)).error());

  ASSERT_TRUE(discovery_->DeviceAnswered(Answer("SN2", "127.0.0.6")));
  EXPECT_TRUE(zeltest::Eventually([&] { return Registered("SN2"); }));
  links_.alive = false;
  EXPECT_TRUE(zeltest::Eventually([&] { return !Registered("SN1") && !Registered("SN2"); }, 5s));

  ASSERT_FALSE(discovery_->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown)).error());
  links_.alive = true;
  EXPECT_FALSE(discovery_->DeviceAnswered(Answer("SN3", "127.0.0.7")));
  EXPECT_FALSE(Registered("SN3"));
}

TEST_F(DeviceDiscoveryTest, WithoutAMonitorADeviceIsNotRegistered) {
  tasks_.refuse = true;
  ASSERT_TRUE(discovery_->DeviceAnswered(Answer("SN2", "127.0.0.7")));
  ASSERT_TRUE(zeltest::Eventually([&] { return links_.Calls().size() == 2; }));
  EXPECT_EQ(links_.Calls(), (std::vector<std::string>{"connect 127.0.0.7:9", "disconnect 127.0.0.7:9"}));
  EXPECT_FALSE(Registered("SN2"));
  EXPECT_TRUE(pushes_.Pushes().empty());
  EXPECT_TRUE(discovery_->UpdateDeviceInfo(Answer("SN2", "127.0.0.7")));
  EXPECT_FALSE(Registered("SN2"));

  // The next answer, with tasks to be had, registers it.
  tasks_.refuse = false;
  ASSERT_TRUE(discovery_->DeviceAnswered(Answer("SN2", "127.0.0.7")));
  EXPECT_TRUE(zeltest::Eventually([&] { return Registered("SN2"); }));
  EXPECT_EQ(pushes_.Pushes(), std::vector<std::string>{"SN2 1"});
}

}  // namespace
}  // namespace corvane::servicehandler::devicediscovery
