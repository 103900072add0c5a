#include "saltrip/plugin/servicehandler/service/monitor/service.h"

#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "saltrip/plugin/testing/fakes.h"
#include "zel/json.h"

namespace saltrip::servicehandler::service::monitor {
namespace {

namespace uniform = corvane::protocol::uniform;
using platform::process::ProcessInfo;
using platform::process::StartRequest;
using platform::service::ServiceState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reports = std::vector<std::pair<int64_t, bool>>;

// What happened, in order, across the stand-ins ("kill mirelk", "stop Corvane").
struct Journal {
  std::mutex mu;
  std::vector<std::string> lines;
  void Add(std::string s) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
};

class FakeProcesses final : public platform::process::IProcesses {
 public:
  explicit FakeProcesses(Journal& j) : journal_(j) {}

  zel::Result<Started> StartProcessAsCurrentUser(const StartRequest& r) override {
    std::lock_guard lock(mu_);
    starts.push_back(r);
    if (failStart) return zel::Error("create process as user: execve: No such file or directory");
    const uint32_t pid = next_++;
    live_[pid] = {std::filesystem::path(r.appPath).filename().string(), pid, 1};
    startTime_[pid] = pid * 10;
    return Started{pid, {}};
  }
  zel::Result<std::vector<ProcessInfo>> GetProcesses() override {
    std::lock_guard lock(mu_);
    if (listFails) return zel::Error("open /proc: Permission denied");
    std::vector<ProcessInfo> out{{"[System Process]", 0, 0}};
    for (auto& [pid, p] : live_) out.push_back(p);
    return out;
  }
  bool CheckProcessIsExist(uint32_t pid) override {
    std::lock_guard lock(mu_);
    return pid == 0 || live_.count(pid) > 0;
  }
  std::optional<uint64_t> StartTime(uint32_t pid) override {
    std::lock_guard lock(mu_);
    if (!live_.count(pid)) return std::nullopt;
    return startTime_[pid];
  }
  std::vector<ProcessInfo> GetProcessByName(const std::string& name) override {
    std::lock_guard lock(mu_);
    std::vector<ProcessInfo> out;
    for (auto& [pid, p] : live_) {
      if (p.Name == name) out.push_back(p);
    }
    return out;
  }
  zel::Error StopProcessById(uint32_t pid) override {
    std::lock_guard lock(mu_);
    auto it = live_.find(pid);
    if (it == live_.end()) return zel::Error("os: process already finished");
    journal_.Add("kill " + it->second.Name);
    live_.erase(it);
    return {};
  }

  uint32_t Add(const std::string& name) {
    std::lock_guard lock(mu_);
    const uint32_t pid = next_++;
    live_[pid] = {name, pid, 1};
    startTime_[pid] = pid * 10;
    return pid;
  }
  // The process ends by itself.
  void End(uint32_t pid) {
    std::lock_guard lock(mu_);
    live_.erase(pid);
  }
  // Its pid is taken by another process started later.
  void Reuse(uint32_t pid) {
    std::lock_guard lock(mu_);
    startTime_[pid] += 1;
  }
  bool Alive(uint32_t pid) {
    std::lock_guard lock(mu_);
    return live_.count(pid) > 0;
  }
  std::vector<StartRequest> Starts() {
    std::lock_guard lock(mu_);
    return starts;
  }

  bool failStart = false;
  bool listFails = false;
  std::vector<StartRequest> starts;

 private:
  Journal& journal_;
  std::mutex mu_;
  uint32_t next_ = 100;
  std::map<uint32_t, ProcessInfo> live_;
  std::map<uint32_t, uint64_t> startTime_;
};

class JournalControl final : public platform::service::MemoryServiceControl {
 public:
  explicit JournalControl(Journal& j) : journal_(j) {}
  zel::Result<ServiceState> ControlService(const std::string& name,
                                           platform::service::ServiceControl control) override {
    journal_.Add("stop " + name);
    return MemoryServiceControl::ControlService(name, control);
  }
  int queries = 0;
  zel::Result<ServiceState> QueryService(const std::string& name) override {
    ++queries;
    return MemoryServiceControl::QueryService(name);
  }

 private:
  Journal& journal_;
};

class FakeLink final : public protocolhandler::websocket::websocket::api::IWebsocket {
 public:
  void Broadcast(std::string_view data) override {
    auto frame = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->Tag, TagServiceStartStop);
    auto v = zel::json::Parse(frame->Data.AsString());
    ASSERT_TRUE(v.ok());
    std::lock_guard lock(mu_);
    reports_.emplace_back(v->AsObject().Find("serviceId")->AsInt(), v->AsObject().Find("action")->AsBool());
  }
  zel::Error Disconnect(const std::string&) override { return {}; }
  bool IsConnClosed(const zel::Error&) override { return false; }
  bool Ping(const std::string&) override { return true; }
  Reports Take() {
    std::lock_guard lock(mu_);
    return std::exchange(reports_, {});
  }

 private:
  std::mutex mu_;
  Reports reports_;
};

using FakeDataCenter = saltrip::testing::ConfigCenter;

config::ServiceItem Entry(int64_t index, std::string name, int64_t mode, std::vector<int64_t> exclusive = {},
                          std::string path = "bin", std::string arg = "") {
  config::ServiceItem e;
  e.Index = index;
  e.Name = std::move(name);
  e.Arg = std::move(arg);
  e.Path = std::move(path);
  e.StartMode = mode;
  e.ExclusiveProcess = zel::List<int64_t>::Empty();
  for (int64_t i : exclusive) e.ExclusiveProcess.push_back(i);
  return e;
}

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() : procs_(std::make_shared<FakeProcesses>(journal_)), control_(std::make_shared<JournalControl>(journal_)) {
    dc_.cfg.Server.Timer = 1;
    dc_.cfg.Server.ServerStartInterval = 0;
    dc_.cfg.Services.RegistryPath = "SOFTWARE\\Trellum\\Tessil";
    dc_.cfg.Services.RegistryKey = "InstallDir";
  }
  ~SupervisorTest() override {
    if (monitor_.joinable()) {
      svc_->Stop();
      monitor_.join();
    }
  }

  // Builds the supervisor over the stand-ins and loads the configuration
  // (the monitor's first step); with `monitor` the monitor keeps running.
  void Build(std::vector<config::ServiceItem> entries, bool monitor = false) {
    dc_.cfg.Services.Service = zel::List<config::ServiceItem>::Empty();
    for (auto& e : entries) dc_.cfg.Services.Service.push_back(e);
    Helpers h;
    h.processes = procs_;
    h.services = control_;
    h.registry = [this](const std::string& path, const std::string& key) -> zel::Result<std::string> {
      registryReads_.push_back(path + "|" + key);
      if (registryFails_) return zel::Error("getRegistryData OpenKey failed: The system cannot find the file specified.");
      return std::string("/opt/tessil");
    };
    h.ownDir = []() -> zel::Result<std::string> { return std::string("/opt/saltrip"); };
    h.stopPoll = std::chrono::milliseconds(20);
    h.stopTimeout = std::chrono::milliseconds(600);
    svc_ = std::make_unique<Service>(std::move(h));
    svc_->Datacenter.Set(&dc_);
    svc_->WebSocket.Set(&link_);
    if (monitor) {
      monitor_ = std::thread([this] { (void)svc_->StartMonitor(); });
      // The configuration is loaded before the first wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      // Set the latch first: the monitor loads the configuration and ends.
      Send(TagPowerOption, R"({"option":2})");
      ASSERT_FALSE(svc_->StartMonitor());
    }
  }

  zel::Reply Send(uint32_t tag, const std::string& json) {
    corvane::protocol::model::DataChangeWarp msg;
    msg.Tag = tag;
    auto parsed = zel::json::Parse(json);
    msg.Data = parsed.ok() ? *parsed : zel::json::Value(json);
    auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
    EXPECT_TRUE(frame.ok());
    return Raw(zel::Any(zel::Bytes(frame->begin(), frame->end())));
  }
  zel::Reply Raw(zel::Any data) {
    auto m = zel::AllocMessage();
    m->SetType(zel::kMessageTypeEvent);
    m->SetCode(1000);
    m->SetData(std::move(data));
    return svc_->HandleWebsocketMessage(*m);
  }
  static std::string ErrorOf(const zel::Reply& r) { return r.error().Text(); }

  bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(4)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
  }

  Journal journal_;
  std::shared_ptr<FakeProcesses> procs_;
  std::shared_ptr<JournalControl> control_;
  FakeDataCenter dc_;
  FakeLink link_;
  std::unique_ptr<Service> svc_;
  std::thread monitor_;
  std::vector<std::string> registryReads_;
  bool registryFails_ = false;
};

TEST(RemoveFromSliceTest, Table) {
  struct Case {
    std::vector<int64_t> list, remove, want;
  } cases[] = {
      {{3, 4, 3}, {3}, {3, 4}}, {{5, 5, 7}, {5}, {5, 7}}, {{5, 5, 7}, {9}, {5, 5, 7}},
      {{5, 5, 7}, {5, 5, 5}, {7}}, {{}, {1}, {}}, {{1, 2}, {}, {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveFromSlice(c.list, c.remove), c.want);
}

TEST_F(SupervisorTest, MessagesThatAreNotRequestsAndTheirErrors) {
  Build({Entry(6, "vrq", 2)});
  EXPECT_EQ(ErrorOf(Raw(zel::Any(std::string("text")))), "assert notice struct failed");
  EXPECT_EQ(ErrorOf(Raw(zel::Any(zel::Bytes{1, 2, 3}))), "decode uniform struct failed");
  EXPECT_EQ(ErrorOf(Send(TagSelfCheck, "[1]")), "assert selfCheck struct failed");
  EXPECT_EQ(ErrorOf(Send(TagPowerOption, "3")), "assert machineInfo struct failed");
  EXPECT_EQ(ErrorOf(Send(TagServiceStartStop, "[]")), "assert machineInfo struct failed");
  EXPECT_EQ(ErrorOf(Send(TagServiceStartStop, R"({"action":1,"index":4})")), "find service failed ,index is 4");
  EXPECT_FALSE(Send(0x30032D, R"({"MVRState":1})").error());
  EXPECT_FALSE(Send(TagServiceStartStop, R"({"action":"1","index":6})").error());
  EXPECT_THAT(procs_->Starts(), IsEmpty());
}

TEST_F(SupervisorTest, SelfCheckRefusesThenAllowsAndARunningEntryIsNotStartedTwice) {
  Build({Entry(9, "vrq", 2, {}, "tool", " -a b"), Entry(3, "touch", 2, {}, "../calib")});
  ASSERT_FALSE(Send(TagSelfCheck, R"({"type":0,"time":"12:00"})").error());
  EXPECT_TRUE(svc_->SelfCheck());
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":9.7})").error());
  EXPECT_THAT(procs_->Starts(), IsEmpty());
  ASSERT_FALSE(Send(TagSelfCheck, R"({"type":1.0})").error());
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":9})").error());
  ASSERT_EQ(procs_->Starts().size(), 1u);
  // Not one of the registry's entries: the daemon's own directory.
  EXPECT_EQ(procs_->Starts()[0].workDir, "/opt/saltrip/tool");
  EXPECT_EQ(procs_->Starts()[0].appPath, "/opt/saltrip/tool/vrq");
  EXPECT_EQ(procs_->Starts()[0].cmdLine, "/opt/saltrip/tool/vrq -a b");
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{9, true}));
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":9})").error());
  EXPECT_EQ(procs_->Starts().size(), 1u);
  EXPECT_THAT(link_.Take(), IsEmpty());

  // Entries 1 and 3 to 7 live below the registry's base directory.
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"index":3,"action":1})").error());
  ASSERT_EQ(procs_->Starts().size(), 2u);
  EXPECT_EQ(procs_->Starts()[1].appPath, "/opt/calib/touch");
  EXPECT_THAT(registryReads_, ElementsAre("SOFTWARE\\Trellum\\Tessil|InstallDir"));

  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":2,"index":9})").error());
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{3, true}, std::pair<int64_t, bool>{9, false}));
  EXPECT_EQ(svc_->Processes().count(9), 0u);
  // Stopping what does not run reports nothing.
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":2,"index":9})").error());
  EXPECT_THAT(link_.Take(), IsEmpty());
}

TEST_F(SupervisorTest, FailedStartsAreNotReportedAndALaterStartIs) {
  Build({Entry(9, "vrq", 2), Entry(4, "tool4", 2)});
  procs_->failStart = true;
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":9})").error());
  EXPECT_THAT(link_.Take(), IsEmpty());
  EXPECT_THAT(svc_->Processes(), IsEmpty());
  registryFails_ = true;
  procs_->failStart = false;
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":4})").error());
  EXPECT_THAT(link_.Take(), IsEmpty());
  EXPECT_THAT(svc_->Processes(), IsEmpty());
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":9})").error());
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{9, true}));
}

TEST_F(SupervisorTest, MonitorKeepsEntriesRunningStartsTheServiceOnlyWhenStoppedAndEndsOnPowerOption) {
  control_->AddService("Corvane", ServiceState::Running);
  Build({Entry(2, "Corvane", 1), Entry(8, "mirelk", 1, {}, "../mirelk"), Entry(6, "vrq", 2)}, true);
  ASSERT_TRUE(WaitFor([&] { return svc_->Processes().count(8) == 1; }));
  EXPECT_THAT(control_->Starts(), IsEmpty());
  EXPECT_EQ(procs_->Starts().size(), 1u);
  EXPECT_EQ(procs_->Starts()[0].appPath, "/opt/mirelk/mirelk");

  // Killed from outside: the sweep forgets it and the monitor starts it again.
  procs_->End(static_cast<uint32_t>(svc_->Processes()[8]));
  svc_->SweepOnce();
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{8, true}, std::pair<int64_t, bool>{8, false}));
  control_->AddService("Corvane", ServiceState::Stopped);
  ASSERT_TRUE(WaitFor([&] { return procs_->Starts().size() == 2 && !control_->Starts().empty(); }));
  EXPECT_EQ(control_->Starts()[0].second, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(svc_->Processes().count(2), 0u);

  ASSERT_FALSE(Send(TagPowerOption, R"({"option":2})").error());
  ASSERT_TRUE(WaitFor([&] { return svc_->MonitorStopped(); }, std::chrono::seconds(2)));
  monitor_.join();
  const auto starts = procs_->Starts().size();
  procs_->End(static_cast<uint32_t>(svc_->Processes()[8]));
  svc_->SweepOnce();
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(procs_->Starts().size(), starts);
  // Latched already: neither blocks.
  ASSERT_FALSE(Send(TagPowerOption, R"({"option":1})").error());
  const auto before = std::chrono::steady_clock::now();
  control_->AddService("Corvane", ServiceState::Stopped);
  svc_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  // Requests still work after the monitor has ended.
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":6})").error());
  EXPECT_EQ(svc_->Processes().count(6), 1u);
  for (const auto& r : link_.Take()) EXPECT_NE(r.first, 2);
}

TEST_F(SupervisorTest, ExclusiveEntryStopsAndBlocksTheOtherUntilItEnds) {
  Build({Entry(3, "touch", 1), Entry(6, "vrq", 2, {3})}, true);
  ASSERT_TRUE(WaitFor([&] { return svc_->Processes().count(3) == 1; }));
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":6})").error());
  EXPECT_THAT(journal_.Lines(), ElementsAre("kill touch"));
  EXPECT_THAT(svc_->ExclusiveProcess(), ElementsAre(3));
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{3, true}, std::pair<int64_t, bool>{3, false},
                                         std::pair<int64_t, bool>{6, true}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(svc_->Processes().count(3), 0u) << "a blocked entry was restarted";

  procs_->End(static_cast<uint32_t>(svc_->Processes()[6]));
  svc_->SweepOnce();
  EXPECT_THAT(svc_->ExclusiveProcess(), IsEmpty());
  ASSERT_TRUE(WaitFor([&] { return svc_->Processes().count(3) == 1; }));
}

TEST_F(SupervisorTest, SweepReportsEndedProgramsKillsExplorerAfterEntry5AndSkipsWithoutAList) {
  Build({Entry(5, "vrqtool", 2), Entry(6, "vrq", 2)});
  const uint32_t explorer = procs_->Add("explorer.exe");
  const uint32_t capital = procs_->Add("Explorer.exe");
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":5})").error());
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":6})").error());
  link_.Take();
  const auto pid5 = static_cast<uint32_t>(svc_->Processes()[5]);
  const auto pid6 = static_cast<uint32_t>(svc_->Processes()[6]);

  procs_->End(pid5);
  procs_->listFails = true;
  svc_->SweepOnce();
  EXPECT_EQ(svc_->Processes().size(), 2u) << "an unreadable list forgot the programs";
  EXPECT_THAT(link_.Take(), IsEmpty());

  procs_->listFails = false;
  svc_->SweepOnce();
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{5, false}));
  EXPECT_FALSE(procs_->Alive(explorer));
  EXPECT_TRUE(procs_->Alive(capital));
  EXPECT_EQ(svc_->Processes().count(6), 1u);

  // The pid of 6 now belongs to a later process: 6 has ended, and stopping
  // it kills nothing.
  procs_->Reuse(pid6);
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":2,"index":6})").error());
  EXPECT_TRUE(procs_->Alive(pid6));
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{6, false}));
}

TEST_F(SupervisorTest, StopOrderAgentThenServiceThenClientByExactName) {
  control_->AddService("Corvane", ServiceState::Running, 6);
  Build({Entry(1, "tessil", 1), Entry(2, "Corvane", 1), Entry(8, "mirelk", 1)});
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":8})").error());
  ASSERT_FALSE(Send(TagServiceStartStop, R"({"action":1,"index":1})").error());
  const uint32_t stray = procs_->Add("tessil");
  const uint32_t helper = procs_->Add("tessil-helper");
  link_.Take();
  svc_->Stop();
  EXPECT_THAT(journal_.Lines(), ElementsAre("kill mirelk", "stop Corvane", "kill tessil", "kill tessil"));
  EXPECT_EQ(control_->State("Corvane"), ServiceState::Stopped);
  EXPECT_GE(control_->queries, 6);
  EXPECT_FALSE(procs_->Alive(stray));
  EXPECT_TRUE(procs_->Alive(helper));
  EXPECT_THAT(link_.Take(), ElementsAre(std::pair<int64_t, bool>{8, false}));
}

TEST_F(SupervisorTest, StopGivesUpOnAServiceThatNeverStops) {
  control_->AddService("Corvane", ServiceState::Running, 1000000);
  Build({Entry(1, "tessil", 1), Entry(2, "Corvane", 1)});
  procs_->Add("tessil");
  const auto before = std::chrono::steady_clock::now();
  svc_->Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, std::chrono::milliseconds(550));
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_THAT(journal_.Lines(), ElementsAre("stop Corvane", "kill tessil"));
}

}  // namespace
}  // namespace saltrip::servicehandler::service::monitor
