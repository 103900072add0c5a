#include "corvane/plugin/servicehandler/project/project/project.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// One simulated device, registered as SN1, for the transfers below.
class OneDeviceTransferTest : public ProjectServiceTest {
 protected:
  void SetUp() override {
    auto sim = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "SN1", .searchPort = 0, .answerSearch = false});
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(*sim);
    model::Device d = Dev("SN1", "127.0.0.1", "");
    d.Protocols = {model::DeviceProtocol{.Port = sim_->HttpPort(), .LinkType = "http"}};
    ASSERT_TRUE(dc_.SetData(5001, d, {zel::Any(std::string("SN1"))}).ok());
  }
  void TearDown() override {
    tasks_.Join();
    sim_->Stop();
  }
  model::ReqImportProjectParam ImportOf(const std::string& file) {
    model::ReqImportProjectParam imp;
    imp.ProjectFilePath = file;
    model::ImportParam node;
    node.Sn = "x";
    node.Params = {{"SN1", 1, 0}};
    imp.ImportParams = {node};
    return imp;
  }
  model::ReqExportProjectParam ExportOf(const std::string& file) {
    model::ReqExportProjectParam req;
    req.ProjectID = "p-1";
    req.ProjectFilePath = file;
    req.ExportParams = {{"SN1", 1, 0}};
    return req;
  }
  // The pushes after the first `from`.
  std::vector<std::string> PushesFrom(size_t from) {
    auto all = pusher_.Pushes();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  std::unique_ptr<sim::device::Device> sim_;
};

// An import runs until its device reports 100 (or falls silent), not only
// until its upload went out: meanwhile every export and import is refused.
TEST_F(OneDeviceTransferTest, AnImportRunsUntilItsDevicesReportOrFallSilent) {
  Send(zel::kMessageTypeSystem, zel::kSystemInit, std::string(R"({"stdTimeout":2,"reportTimeout":2})"));
  const std::string file = (dir_ / "show.kprj").string();
  std::ofstream(file, std::ios::binary) << sim::device::Device::ProjectFile("SN1", "p-1", "show", "content");
  const std::string running = "a project export or import is running";

  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kImportProject, ImportOf(file)).ok());
  // The reset, the cut, the end of the upload.
  ASSERT_TRUE(zeltest::Eventually([&] { return pusher_.Pushes().size() == 3; })) << ::testing::PrintToString(pusher_.Pushes());
  EXPECT_EQ(pusher_.Pushes(), (std::vector<std::string>{"0/1", "20/1", "20/1"}));
  ASSERT_TRUE(sim_->WaitFor([](const auto& q) { return q.path == "/tessil/v1/project-file/import"; }, 1s));
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kImportProject, ImportOf(file)).error().Text(), running);
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kExportProject, ExportOf((dir_ / "out.kprj").string())).error().Text(), running);
  ASSERT_TRUE(Report(0xC0100, "SN1", R"({"percent":50,"type":1,"state":1})").ok());
  EXPECT_EQ(pusher_.Pushes().back(), "60/1");
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kImportProject, ImportOf(file)).error().Text(), running);

  // No report for 2 s: the import failed, and the next one is taken.
  EXPECT_TRUE(zeltest::Eventually([&] { return pusher_.Pushes().back() == "60/-1"; }, 5s))
      << ::testing::PrintToString(pusher_.Pushes());
  EXPECT_EQ(logger_->Count("no device reported for 2 s, the import failed"), 1u);
  const size_t before = pusher_.Pushes().size();
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kImportProject, ImportOf(file)).ok());
  ASSERT_TRUE(zeltest::Eventually([&] { return PushesFrom(before).size() == 3; }));
  ASSERT_TRUE(Report(0xC0100, "SN1", R"({"percent":100,"type":1,"state":1})").ok());
  EXPECT_EQ(PushesFrom(before), (std::vector<std::string>{"0/1", "20/1", "20/1", "100/1", "100/2"}));
  // Complete: the next operation is taken at once.
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kImportProject, ImportOf(file)).ok());
  ASSERT_TRUE(zeltest::Eventually([&] { return pusher_.Pushes().back() == "20/1" && PushesFrom(before).size() == 8; }));
  ASSERT_TRUE(Report(0xC0100, "SN1", R"({"percent":100,"type":1,"state":1})").ok());
  EXPECT_EQ(pusher_.Pushes().back(), "100/2");
  EXPECT_EQ(logger_->Count("the import failed"), 1u);
}

// A cancel while the project file is being built: the record goes back to
// idle, that idle record is pushed last, and no file is left.
TEST_F(OneDeviceTransferTest, ACancelDuringTheBuildEndsIdle) {
  sim_->SetExport({.file = sim::device::Device::ProjectFile("SN1", "p-1", "show", std::string(4096, 'c'))});
  std::vector<std::string> cancels;
  project_.SetBuildStepHookForTesting([&](int64_t step) {
    if (step != 85) return;
    auto r = Send(zel::kMessageTypeCommand, kCancelExport, zel::Any());
    cancels.push_back(r.ok() ? "ok" : r.error().Text());
  });
  const std::string target = (dir_ / "show.kprj").string();
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kExportProject, ExportOf(target)).ok());
  ASSERT_TRUE(zeltest::Eventually([&] { return pusher_.Pushes().back() == "0/0"; }, 5s))
      << ::testing::PrintToString(pusher_.Pushes());
  tasks_.Join();
  EXPECT_EQ(cancels, std::vector<std::string>{"ok"});
  auto pushes = pusher_.Pushes();
  EXPECT_EQ(std::vector<std::string>(pushes.end() - 5, pushes.end()),
            (std::vector<std::string>{"85/1", "85/3", "90/3", "95/3", "0/0"}));
  EXPECT_EQ(zel::json::Marshal(project_.Progress()), R"({"identify":"","operationType":0,"status":0,"progress":0})");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(Send(zel::kMessageTypeCommand, kCancelExport, zel::Any()).error().Text(), "there is no project export now");
  // Idle again: the next export runs to its file.
  project_.SetBuildStepHookForTesting({});
  ASSERT_TRUE(Send(zel::kMessageTypeCommand, kExportProject, ExportOf(target)).ok());
  tasks_.Join();
  EXPECT_EQ(pusher_.Pushes().back(), "0/0");
  EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace corvane::servicehandler::project::project
