#include "corvane/plugin/servicehandler/logexport/logexport/logexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/testing/fakes.h"
#include "sim/device/device.h"
#include "ws_client.h"
#include "zel/json.h"

namespace corvane::servicehandler::logexport::logexport {
namespace {

namespace model = corvane::protocol::model;
using namespace std::chrono_literals;

class Disks final : public corvane::servicehandler::system::system::api::ISystemService {
 public:
  zel::Result<std::string> CallPowershell(const std::string&) override { return std::string(); }
  zel::Result<zel::List<model::UDiskInfo>> GetUDisks() override {
    return zel::List<model::UDiskInfo>{model::UDiskInfo{"/media/usb/", "USB"}};
  }
};

class Tags final : public corvane::protocolhandler::websocket::websocket::api::WebSocket {
 public:
  using Frame = corvane::protocolhandler::websocket::websocket::api::Frame;
  zel::Error Broadcast(Frame frame) override {
    auto msg = corvane::protocol::uniform::Decode(corvane::protocol::uniform::ByteView(frame.data(), frame.size()));
    std::lock_guard lock(mu_);
    if (msg.ok()) tags_.push_back(msg->Tag);
    return {};
  }
  zel::Error Multicast(Frame, int64_t) override { return {}; }
  zel::Error Unicast(Frame, const std::string&) override { return {}; }
  size_t Count(uint32_t tag) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count(tags_.begin(), tags_.end(), tag));
  }

 private:
  mutable std::mutex mu_;
  std::vector<uint32_t> tags_;
};

class LogExportTest : public ::testing::Test {
 protected:
  LogExportTest() {
    m_.Pusher.Set(&tags_);
    m_.SystemService.Set(&disks_);
    m_.Exception.Set(&tasks_);
    m_.DataCenter.Set(&dc_);
    m_.SetLogger(logger_);
    m_.SetTick(50ms);
    Send(zel::kMessageTypeSystem, zel::kSystemInit, std::string("{}"));
    Send(zel::kMessageTypeSystem, zel::kSystemReady, std::string());
  }
  ~LogExportTest() override {
    Send(zel::kMessageTypeCommand, kEnableDiskPush, false);
    tasks_.Join();
  }
  zel::Reply Send(uint32_t type, uint32_t code, zel::Any data) {
    return m_.HandleMessage(*zel::AllocMessage(type, code, std::move(data)));
  }

  Tags tags_;
  Disks disks_;
  corvane::testing::TaskThreads tasks_;
  corvane::testing::MapDataCenter dc_;
  std::shared_ptr<corvane::testing::LineLogger> logger_ = std::make_shared<corvane::testing::LineLogger>();
  Manager m_;
};

// On, on again (code 500 without an error), a type-3 client leaving keeps
// it on, a type-2 client leaving stops it.
TEST_F(LogExportTest, DiskListPushFollowsRequestsAndControlClients) {
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kEnableDiskPush, true).ok());
  auto again = Send(zel::kMessageTypeCommand, kEnableDiskPush, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()->GetCode(), 500u);
  ASSERT_TRUE(zeltest::Eventually([&] { return tags_.Count(kDiskListPush) >= 2; }));
  Send(zel::kMessageTypeEvent, kClientDisconnected, model::ClientType(3));
  size_t seen = tags_.Count(kDiskListPush);
  EXPECT_TRUE(zeltest::Eventually([&] { return tags_.Count(kDiskListPush) > seen; }));
  Send(zel::kMessageTypeEvent, kClientDisconnected, model::ClientType(2));
  std::this_thread::sleep_for(100ms);
  seen = tags_.Count(kDiskListPush);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(tags_.Count(kDiskListPush), seen);
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kEnableDiskPush, false).value()->GetCode(), 500u);
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kEnableDiskPush, 1).error().Text(), "assert message.data to bool failed");
}

// A stop that leaves the program running keeps the push going; shutdown
// ends it.
TEST_F(LogExportTest, DiskListPushOutlivesAStopAndEndsAtShutdown) {
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kEnableDiskPush, true).ok());
  ASSERT_TRUE(zeltest::Eventually([&] { return tags_.Count(kDiskListPush) >= 1; }));
  ASSERT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemStop, std::string()).ok());
  size_t seen = tags_.Count(kDiskListPush);
  EXPECT_TRUE(zeltest::Eventually([&] { return tags_.Count(kDiskListPush) >= seen + 2; }));
  ASSERT_TRUE(Send(zel::kMessageTypeSystem, zel::kSystemShutdown, std::string()).ok());
  std::this_thread::sleep_for(100ms);
  seen = tags_.Count(kDiskListPush);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(tags_.Count(kDiskListPush), seen);
}

// Refused at once, before anything is made or asked: no devices, a device
// listed twice.
TEST_F(LogExportTest, DeviceExportRefusesAnEmptyOrRepeatingList) {
  const auto dir = std::filesystem::temp_directory_path() / ("logexport_refuse_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "logs.zip").string();
  const struct {
    std::vector<std::string> sns;
    std::string want;
  } cases[] = {
      {{}, "no snList"},
      {{"SN1", "SN2", "SN1"}, "serial number SN1 is listed twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    model::ReqDeviceLogExportParam req{path, {}};
    for (const auto& sn : c.sns) req.SnList.push_back(sn);
    auto r = Send(zel::kMessageTypeCommand, kDeviceLogExport, req);
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(logger_->Count(c.want), 1u);
  }
  tasks_.Join();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// A stop while a device export runs tells its device -1.
TEST_F(LogExportTest, StopTellsRunningExportsDevicesOfTheFailure) {
  auto sim = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN1", .searchPort = 0, .answerSearch = false});
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  (*sim)->SetLogs({.delay = 1s});
  model::Device d;
  d.SN = "SN1";
  d.IP = "127.0.0.1";
  d.Protocols = {model::DeviceProtocol{.Port = (*sim)->HttpPort(), .LinkType = "http"}};
  dc_.Put(5001, d);
  const auto dir = std::filesystem::temp_directory_path() / ("logexport_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  model::ReqDeviceLogExportParam req{(dir / "logs.zip").string(), {"SN1"}};
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kDeviceLogExport, model::ReqDeviceLogExportParam{"x.zip", {}}).error().Text(),
            "no snList");
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kDeviceLogExport, req).ok());
  ASSERT_TRUE((*sim)->WaitFor([](const auto& q) { return q.path == "/tessil/v1/node/compresslog"; }, 2s));
  Send(zel::kMessageTypeSystem, zel::kSystemStop, std::string());
  EXPECT_TRUE((*sim)->WaitFor(
      [](const auto& q) { return q.path == "/tessil/v1/node/compresslog/notice" && q.body == R"({"progress":-1})"; }, 2s));
  tasks_.Join();
  EXPECT_TRUE(std::filesystem::exists(dir / "logs.zip"));  // the export itself still ends
  std::filesystem::remove_all(dir);
  (*sim)->Stop();
}

}  // namespace
}  // namespace corvane::servicehandler::logexport::logexport
