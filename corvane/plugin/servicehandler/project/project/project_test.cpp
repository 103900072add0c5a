#include "corvane/plugin/servicehandler/project/project/project.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "corvane/common/protocol/model/data_change.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/datacenter/manager/datacenter.h"
#include "corvane/plugin/testing/fakes.h"
#include "sim/device/device.h"
#include "ws_client.h"
#include "zel/json.h"

namespace corvane::servicehandler::project::project {
namespace {

namespace model = corvane::protocol::model;
namespace dcm = corvane::datacenter::manager;

class NoStore final : public dcm::internal::IStore {
 public:
  zel::Result<zel::Any> Get(dcm::tag::DataTag, const corvane::datacenter::api::Keys&) override {
    return zel::Error("no store");
  }
  zel::Result<zel::Any> Set(dcm::tag::DataTag, zel::Any, const corvane::datacenter::api::Keys&) override {
    return zel::Error("no store");
  }
  zel::Error Delete(dcm::tag::DataTag, const corvane::datacenter::api::Keys&) override { return {}; }
};

model::Device Dev(std::string sn, std::string ip, std::string project) {
  model::Device d;
  d.SN = std::move(sn);
  d.IP = std::move(ip);
  d.ProjectInfo.ProjectID = std::move(project);
  return d;
}

using namespace std::chrono_literals;

std::vector<std::string> SNs(const std::vector<model::Device>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.SN);
  return out;
}

// The grouping over the data center's real memory store (tag 5001).
TEST(ProjectTest, GroupsDevicesByProject) {
  dcm::DataCenterImpl dc(std::make_unique<NoStore>(), std::make_unique<NoStore>(),
                         [](dcm::tag::DataTag, corvane::datacenter::api::DataCenterChangeMsg) {});
  Manager project;
  project.DataCenter.Set(&dc);
  auto logger = std::make_shared<corvane::testing::LineLogger>();
  project.SetLogger(logger);

  EXPECT_EQ(project.GetProjectDeviceListBySN("").error().Text(), "sn is empty");
  auto unknown = project.GetProjectDeviceListBySN("SN9");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(logger->Count("getDeviceBySN failed: "), 1u);

  for (const auto& d : {Dev("SN1", "10.0.0.9", "P"), Dev("SN2", "10.0.0.10", "P"),
                        Dev("SN3", "10.0.0.2", "Q"), Dev("SN4", "10.0.0.1", ""),
                        Dev("SN5", "10.0.0.3", "P")}) {
    ASSERT_TRUE(dc.SetData(5001, d, {zel::Any(d.SN)}).ok());
  }
  struct Case {
    std::string sn;
    std::vector<std::string> want;
  };
  for (const Case& c : {Case{"SN1", {"SN2", "SN5", "SN1"}},  // address text order
                        Case{"SN3", {"SN3"}}, Case{"SN4", {"SN4"}}}) {
    auto got = project.GetProjectDeviceListBySN(c.sn);
    ASSERT_TRUE(got.ok()) << c.sn << ": " << got.error().Text();
    EXPECT_EQ(SNs(*got), c.want) << c.sn;
  }
}

// The registry's devices as the discovery service keeps them.
class FakeDiscovery final : public corvane::servicehandler::devicediscovery::api::IDevicediscovery {
 public:
  explicit FakeDiscovery(corvane::datacenter::api::DataCenter& dc) : dc_(dc) {}
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string&) override { return std::vector<int64_t>{}; }
  zel::Result<model::DeviceList> GetDevices(const std::vector<int64_t>&) override { return model::DeviceList{}; }
  zel::Error UpdateDeviceInfo(const model::Device& d) override {
    updates.push_back(d);
    return dc_.SetData(5001, d, {zel::Any(d.SN)}).error();
  }
  std::vector<model::Device> updates;

 private:
  corvane::datacenter::api::DataCenter& dc_;
};

// The progress pushes, as "progress/status".
class ProgressSink final : public corvane::protocolhandler::websocket::websocket::api::WebSocket {
  using Frame = corvane::protocolhandler::websocket::websocket::api::Frame;

 public:
  zel::Error Broadcast(Frame frame) override {
    auto msg = corvane::protocol::uniform::Decode(corvane::protocol::uniform::ByteView(frame.data(), frame.size()));
    model::ProjectProgress p;
    if (msg.ok()) (void)zel::json::Unmarshal(msg->Data.AsString(), p);
    std::lock_guard lock(mu_);
    pushes_.push_back(std::to_string(p.Progress) + "/" + std::to_string(p.Status));
    return {};
  }
  zel::Error Multicast(Frame, int64_t) override { return {}; }
  zel::Error Unicast(Frame, const std::string&) override { return {}; }
  std::vector<std::string> Pushes() const {
    std::lock_guard lock(mu_);
    return pushes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> pushes_;
};

class ProjectServiceTest : public ::testing::Test {
 protected:
  ProjectServiceTest()
      : dc_(std::make_unique<NoStore>(), std::make_unique<NoStore>(),
            [](dcm::tag::DataTag, corvane::datacenter::api::DataCenterChangeMsg) {}),
        discovery_(dc_) {
    project_.DataCenter.Set(&dc_);
    project_.DeviceServer.Set(&discovery_);
    project_.Pusher.Set(&pusher_);
    project_.Exception.Set(&tasks_);
    project_.Eventdispatcher.Set(&events_);
    project_.SetLogger(logger_);
    Send(zel::kMessageTypeSystem, zel::kSystemInit, std::string(R"({"stdTimeout":2,"version":"1.0.0"})"));
    Send(zel::kMessageTypeSystem, zel::kSystemReady, std::string());
    project_.SetLogger(logger_);
    dir_ = std::filesystem::temp_directory_path() / ("project_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~ProjectServiceTest() override {
    tasks_.Join();
    std::filesystem::remove_all(dir_);
  }
  zel::Reply Send(uint32_t type, uint32_t code, zel::Any data) {
    return project_.HandleMessage(*zel::AllocMessage(type, code, std::move(data)));
  }
  zel::Reply Report(uint32_t code, const std::string& sn, const std::string& json) {
    model::DataChangeWarp w;
    w.SN = sn;
    w.Tag = code;
    w.Data = zel::json::Value(json);
    return Send(zel::kMessageTypeEvent, code, w);
  }

  dcm::DataCenterImpl dc_;
  FakeDiscovery discovery_;
  ProgressSink pusher_;
  corvane::testing::TaskThreads tasks_;
  corvane::testing::EventRecorder events_;
  std::shared_ptr<corvane::testing::LineLogger> logger_ = std::make_shared<corvane::testing::LineLogger>();
  Manager project_;
  std::filesystem::path dir_;
};

TEST_F(ProjectServiceTest, DeviceReportsUpdateTheRegistryAndTellTheControlPanel) {
  ASSERT_TRUE(dc_.SetData(5001, Dev("SN1", "10.0.0.1", ""), {zel::Any(std::string("SN1"))}).ok());
  auto set = Report(0xC0104, "SN1", R"({"identify":"p1","name":"show","updateTime":7})");
  ASSERT_TRUE(set.ok()) << set.error().Text();
  ASSERT_EQ(discovery_.updates.size(), 1u);
  EXPECT_EQ(discovery_.updates[0].ProjectInfo, (model::DeviceProjectInfo{"p1", "show", 7}));
  auto left = Report(0xC0105, "SN1", R"({"identify":"p1","name":"show","updateTime":7})");
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(discovery_.updates[1].ProjectInfo, model::DeviceProjectInfo{});
  auto posted = events_.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1]->code, 1030u);
  const auto* change = zel::AnyCast<model::ProjectChange>(posted[1]->data);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(*change, (model::ProjectChange{"p1", 0xC0105, "SN1"}));

  EXPECT_EQ(Report(0xC0104, "SN9", "{}").error().Text(), "assert deviceData to model.Device failed");
  model::DataChangeWarp notText;
  notText.SN = "SN1";
  EXPECT_EQ(Send(zel::kMessageTypeEvent, 0xC0106, notText).error().Text(), "assert reportData.Data to []byte failed");
  EXPECT_EQ(events_.Posted().size(), 2u);
}

TEST_F(ProjectServiceTest, SerialNumberThatLeavesTheDirectoryFailsBeforeAnyFile) {
  const std::string target = (dir_ / "show.kprj").string();
  model::ReqExportProjectParam req;
  req.ProjectFilePath = target;
  req.ExportParams = {{"../evil", 1, 0}};
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kExportProject, req).ok());
  tasks_.Join();
  EXPECT_EQ(pusher_.Pushes().front(), "0/1");
  EXPECT_EQ(pusher_.Pushes().back(), "0/-1");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "evil.single.kprj"));
  EXPECT_EQ(logger_->Count("cannot name a file"), 1u);
  // Nothing selected, or a directory as the target: refused at once.
  req.ExportParams = {{"SN1", 0, 0}};
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kExportProject, req).error().Text(), "no device selected for export");
  req.ProjectFilePath = dir_.string();
  EXPECT_FALSE(Send(zel::kMessageTypeCommand, kExportProject, req).ok());
}

// An export under way: a second one is refused, reports are aggregated,
// a device that leaves below 100 fails it, later reports are ignored.
TEST_F(ProjectServiceTest, RunningExportFollowsReportsAndDepartures) {
  auto sim = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN1", .searchPort = 0, .answerSearch = false});
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  (*sim)->SetExport({.delay = 1500ms, .file = "x"});
  model::Device d = Dev("SN1", "127.0.0.1", "");
  d.Protocols = {model::DeviceProtocol{.Port = (*sim)->HttpPort(), .LinkType = "http"}};
  ASSERT_TRUE(dc_.SetData(5001, d, {zel::Any(std::string("SN1"))}).ok());
  d.SN = "SN2";
  ASSERT_TRUE(dc_.SetData(5001, d, {zel::Any(std::string("SN2"))}).ok());

  model::ReqExportProjectParam req;
  req.ProjectFilePath = (dir_ / "show.kprj").string();
  req.ExportParams = {{"SN1", 1, 0}, {"SN2", 1, 1}};
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kExportProject, req).ok());
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kExportProject, req).error().Text(), "a project export or import is running");
  EXPECT_TRUE(Send(zel::kMessageTypeCommand, kImportProject, model::ReqImportProjectParam{}).ok());  // no target: nothing to do
  ASSERT_TRUE(Report(0xC0100, "SN1", R"({"percent":33.5,"type":2,"state":1})").ok());  // 34
  ASSERT_TRUE(Report(0xC0100, "SN2", R"({"percent":32.5,"type":2,"state":1})").ok());  // 32
  EXPECT_EQ(project_.Progress().Progress, 26);                                          // 66 / 2 * 0.8 = 26.4
  ASSERT_TRUE(Report(0xC0100, "SN1", R"({"percent":100,"type":2,"state":1})").ok());
  model::DataCenterChangeMsg gone{{zel::Any(std::string("SN2"))}, model::DataCenterEventType::Delete, {}};
  ASSERT_TRUE(Send(zel::kMessageTypeEvent, 5001, gone).ok());
  EXPECT_TRUE(zeltest::Eventually([&] { return pusher_.Pushes().back() == "53/-1"; })) << ::testing::PrintToString(pusher_.Pushes());
  const size_t n = pusher_.Pushes().size();
  auto late = Report(0xC0100, "SN2", R"({"percent":90,"type":2,"state":1})");
  EXPECT_TRUE(late.ok() && late.value() == nullptr);
  EXPECT_EQ(pusher_.Pushes().size(), n);
  tasks_.Join();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  (*sim)->Stop();
}

}  // namespace
}  // namespace corvane::servicehandler::project::project
