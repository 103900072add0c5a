#include "saltrip/plugin/servicehandler/service/monitor/service.h"

#include "saltrip/plugin/servicehandler/service/monitor/calibration.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "platform/registry/registry.h"
#include "zel/json.h"

namespace saltrip::servicehandler::service::monitor {

namespace uniform = corvane::protocol::uniform;
namespace fs = std::filesystem;

namespace {

// The daemon's report: true started, false stopped.
struct Report {
  int64_t ServiceId = 0;
  bool Action = false;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ServiceId", &Report::ServiceId, "serviceId"),
                      zel::Field("Action", &Report::Action, "action")};
  }
};

const zel::json::Value* Member(const zel::json::Value& obj, std::string_view key) {
  const zel::json::Value* v = obj.AsObject().Find(key);
  return v != nullptr && v->IsNumber() ? v : nullptr;
}

// A JSON number truncated to an integer, as the peers' numbers are read.
int64_t Truncate(const zel::json::Value& v) { return static_cast<int64_t>(std::trunc(v.AsDouble())); }

std::vector<int64_t> Indexes(const zel::List<int64_t>& list) { return {list.begin(), list.end()}; }

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

}  // namespace

Helpers SystemHelpers() {
  Helpers h;
  auto sessions = platform::process::NewLogindSessions(
      {.fallbackUser = EnvOr("TRELLUM_SESSION_USER", ""), .fallbackDisplay = EnvOr("TRELLUM_SESSION_DISPLAY", ":0")});
  platform::process::SystemProcessOptions options;
  options.activateCalibration = [](const platform::process::Session& s) {
    return ActivateCalibrationWindow(s, std::chrono::seconds(3), zel::GetDefaultLogger());
  };
  h.processes = platform::process::NewSystemProcesses(sessions, std::move(options));
  h.services = platform::service::NewServiceControl(
      {.systemdRunDir = EnvOr("TRELLUM_SYSTEMD_RUN_DIR", "/run/systemd/system"), .runner = nullptr});
  h.registry = [](const std::string& path, const std::string& key) -> zel::Result<std::string> {
    // Read only: the registry file, or before its first write the values an
    // installation starts with (the seed beside it); nothing is written.
    fs::path file = EnvOr("TRELLUM_REGISTRY_FILE", "./config/registry.reg");
    std::error_code ec;
    if (!fs::exists(file, ec)) file = file.parent_path() / platform::registry::kSeedFileName;
    auto reg = platform::registry::OpenFileRegistry(file.string());
    if (!reg.ok()) return zel::Error("getRegistryData OpenKey failed: " + reg.error().Text());
    const std::string full = platform::registry::LocalMachine(path);
    if (!(*reg)->KeyExists(full)) return zel::Error("getRegistryData OpenKey failed: " + platform::registry::ErrNotExist.Text());
    auto value = (*reg)->GetString(full, key);
    if (!value.ok()) return zel::Error("getRegistryData GetStringValue failed: " + value.error().Text());
    return *value;
  };
  h.ownDir = []() -> zel::Result<std::string> {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return zel::Error("readlink /proc/self/exe: " + ec.message());
    return exe.parent_path().string();
  };
  return h;
}

std::vector<int64_t> RemoveFromSlice(const std::vector<int64_t>& list, const std::vector<int64_t>& remove) {
  std::map<int64_t, int64_t> count;
  for (int64_t i : list) ++count[i];
  for (int64_t r : remove) {
    auto it = count.find(r);
    if (it != count.end() && it->second > 0) --it->second;
  }
  std::vector<int64_t> out;
  for (int64_t i : list) {
    if (count[i] > 0) {
      out.push_back(i);
      --count[i];
    }
  }
  return out;
}

std::string EncodeReport(int64_t index, bool started) {
  corvane::protocol::model::DataChangeWarp msg;
  msg.Tag = TagServiceStartStop;
  msg.Data = zel::json::ToValue(Report{index, started});
  auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
  if (!frame.ok()) return {};
  return std::string(frame->begin(), frame->end());
}

Service::Service() : Service(SystemHelpers()) {}
Service::Service(Helpers helpers) : helpers_(std::move(helpers)) {}
Service::~Service() = default;

zel::Reply Service::HandleMessage(const zel::IMessage& message) {
  switch (message.GetType()) {
    case zel::kMessageTypeSystem:
      return zel::Component::HandleMessage(message);
    case zel::kMessageTypeCommand:
      return zel::ReplyError(zel::Error("commandMessage code is not defined"));
    case zel::kMessageTypeEvent:
      if (message.GetCode() != protocolhandler::websocket::websocket::api::EventWebsocketMessage) return {};
      return zel::Component::HandleMessage(message);
    default:
      return zel::ReplyError(zel::Error("message type is not defined"));
  }
}

zel::Error Service::OnReady() {
  logger_ = zel::GetDefaultLogger();
  HandleEvent(protocolhandler::websocket::websocket::api::EventWebsocketMessage, &Service::HandleWebsocketMessage);
  return {};
}

zel::Error Service::OnRun() {
  // The base has registered event 1000 under the own object name.
  {
    std::lock_guard lock(latchMu_);
    if (!latch_) monitorRunning_ = true;
  }
  if (zel::Error err = Exception->Start([this] {
        if (zel::Error e = StartMonitor()) logger_->Error("%v", e);
      })) {
    std::lock_guard lock(latchMu_);
    monitorRunning_ = false;
    return err;
  }
  return Exception->Start([this] { CloseNotRunningService(); });
}

zel::Error Service::OnShutdown() {
  Stop();
  return {};
}

zel::Reply Service::HandleWebsocketMessage(const zel::IMessage& message) {
  const auto* bytes = zel::AnyCast<zel::Bytes>(message.GetData());
  if (bytes == nullptr) return zel::ReplyError(zel::Error("assert notice struct failed"));
  auto frame = uniform::Decode(uniform::ByteView(bytes->data(), bytes->size()));
  if (!frame.ok()) return zel::ReplyError(zel::Error("decode uniform struct failed"));
  auto data = zel::json::Parse(frame->Data.AsString());
  if (!data.ok()) return zel::ReplyError(zel::Error("decode uniform struct failed"));
  switch (frame->Tag) {
    case TagSelfCheck: {
      if (!data->IsObject()) return zel::ReplyError(zel::Error("assert selfCheck struct failed"));
      if (const auto* type = Member(*data, "type")) selfCheck_ = Truncate(*type) == 0;
      return {};
    }
    case TagPowerOption: {
      if (!data->IsObject()) return zel::ReplyError(zel::Error("assert machineInfo struct failed"));
      if (const auto* option = Member(*data, "option")) {
        const auto value = static_cast<uint8_t>(Truncate(*option));
        if (value == 1 || value == 2) SetStopLatch();
      }
      return {};
    }
    case TagServiceStartStop:
      if (zel::Error err = HandleServiceStatusFlow(*data)) return zel::ReplyError(err);
      return {};
    default:
      return {};
  }
}

zel::Error Service::HandleServiceStatusFlow(const zel::json::Value& data) {
  if (selfCheck_) {
    logger_->Info("控台正在自检中，不能启停服务");
    return {};
  }
  if (!data.IsObject()) return zel::Error("assert machineInfo struct failed");
  const auto* index = Member(data, "index");
  const auto* action = Member(data, "action");
  if (index == nullptr || action == nullptr) return {};
  auto entry = Find(Truncate(*index));
  if (!entry) return zel::Errorf("find service failed ,index is %v", Truncate(*index));
  switch (Truncate(*action)) {
    case 1:
      entry->StartMode = 2;
      StartService(*entry);
      break;
    case 2:
      StopService(entry->Index);
      break;
    default:
      break;
  }
  return {};
}

zel::Error Service::StartMonitor() {
  struct Done {
    Service* s;
    ~Done() {
      std::lock_guard lock(s->latchMu_);
      s->monitorRunning_ = false;
      s->latchCv_.notify_all();
    }
  } done{this};
  auto data = Datacenter->GetData(datacenter::api::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) return zel::Errorf("get datacenter data failed,err is %v", data.error());
  const auto* rt = zel::AnyCast<config::RunTimeConfig>(*data);
  if (rt == nullptr) return zel::Error("alert runtime config failed");
  config::RunTimeConfig cfg = *rt;
  {
    std::lock_guard lock(configMu_);
    runtimeConfig_ = cfg;
  }
  logger_->Info("start monitoring runtimeConfig =%+v", cfg);
  // A period of 0 or less would spin: one second then.
  const auto period = std::chrono::seconds(cfg.Server.Timer > 0 ? cfg.Server.Timer : 1);
  while (true) {
    {
      std::unique_lock lock(latchMu_);
      if (latchCv_.wait_for(lock, period, [this] { return latch_; })) break;
    }
    for (const auto& entry : cfg.Services.Service) {
      if (entry.StartMode == 1) StartService(entry);
    }
  }
  logger_->Info("exit service monitor");
  return {};
}

void Service::SetStopLatch() {
  std::lock_guard lock(latchMu_);
  latch_ = true;
  latchCv_.notify_all();
}

bool Service::MonitorStopped() const {
  std::lock_guard lock(latchMu_);
  return !monitorRunning_;
}

std::optional<config::ServiceItem> Service::Find(int64_t index) const {
  std::lock_guard lock(configMu_);
  for (const auto& e : runtimeConfig_.Services.Service) {
    if (e.Index == index) return e;
  }
  return std::nullopt;
}

bool Service::Blocked(int64_t index) const {
  std::lock_guard lock(blockedMu_);
  for (int64_t i : exclusiveProcess_) {
    if (i == index) return true;
  }
  return false;
}

void Service::StartService(config::ServiceItem entry) {
  std::lock_guard start(serviceStartLock_);
  {
    std::lock_guard lock(processesMu_);
    auto it = processes_.find(entry.Index);
    if (it != processes_.end()) {
      logger_->Info("process exist ,index is %d ,process id is %v", entry.Index, it->second.pid);
      logger_->Info("service %v exist", entry.Name + entry.Arg);
      return;
    }
  }
  logger_->Info("start service is front  %+v", entry);
  if (entry.StartMode == 1) {
    int64_t wait = 0;
    {
      std::lock_guard lock(configMu_);
      wait = runtimeConfig_.Server.ServerStartInterval;
    }
    if (!Blocked(entry.Index) && wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (Blocked(entry.Index)) return;
  }
  logger_->Info("start service is  %+v", entry);

  if (entry.Index == IndexCorvane) {
    auto state = helpers_.services->QueryService(entry.Name);
    if (!state.ok()) {
      logger_->Error("QueryService state failed,serviceName is %v,err is %v", entry.Name, state.error());
      return;
    }
    if (*state == platform::service::ServiceState::Stopped) {
      if (zel::Error err = helpers_.services->StartService(entry.Name, {"p1", "p2", "p3"})) {
        logger_->Error("start service %v failed,err is %v", entry.Name, err);
      }
    }
    return;
  }

  {
    std::lock_guard lock(processesMu_);
    processes_[entry.Index] = Tracked{};
  }
  auto forget = [&] {
    std::lock_guard lock(processesMu_);
    processes_.erase(entry.Index);
  };
  for (int64_t other : entry.ExclusiveProcess) StopService(other);
  auto params = GetServiceStarParam(entry);
  if (!params.ok()) {
    logger_->Error("startService call getServiceStarParam err ,err =%v", params.error());
    forget();
    return;
  }
  const auto& [appPath, cmdLine, workDir] = *params;
  auto started = helpers_.processes->StartProcessAsCurrentUser(
      {.appPath = appPath, .cmdLine = cmdLine, .workDir = workDir, .showWindow = entry.UI, .showTop = entry.Top,
       .runas = true});
  if (!started.ok()) {
    logger_->Error("start service %v failed,err is %v appPath =%v cmdLine =%v workDir =%v", entry.Name + entry.Arg,
                   started.error(), appPath, cmdLine, workDir);
    forget();
    return;
  }
  // The program runs even when its calibration window could not be brought
  // to the front: it is recorded, so it is neither lost nor started twice.
  if (started->stickyError) logger_->Error("%v", started->stickyError);
  const int64_t pid = started->pid;
  {
    std::lock_guard lock(processesMu_);
    processes_[entry.Index] = Tracked{pid, helpers_.processes->StartTime(static_cast<uint32_t>(pid))};
  }
  std::vector<int64_t> blocked;
  {
    std::lock_guard lock(blockedMu_);
    if (entry.StartMode == 2) {
      exclusiveProcess_.insert(exclusiveProcess_.end(), entry.ExclusiveProcess.begin(), entry.ExclusiveProcess.end());
    }
    blocked = exclusiveProcess_;
  }
  logger_->Info("start service %v success, pid  is %+v", entry.Name + entry.Arg, pid);
  logger_->Info("s.ExclusiveProcess is %+v", blocked);
  logger_->Info("report serverStartStop index is %v", entry.Index);
  ReportServiceState(entry.Index, true);
}

zel::Result<std::array<std::string, 3>> Service::GetServiceStarParam(const config::ServiceItem& entry) {
  std::string base;
  if (entry.Index == 1 || (entry.Index >= 3 && entry.Index <= 7)) {
    config::Services services;
    {
      std::lock_guard lock(configMu_);
      services = runtimeConfig_.Services;
    }
    auto value = helpers_.registry(services.RegistryPath, services.RegistryKey);
    if (!value.ok()) {
      logger_->Error("%v", value.error());
      logger_->Error("getServiceStarParam call getRegistryData error: %v", value.error());
      return value.error();
    }
    base = *value;
  } else {
    auto dir = helpers_.ownDir();
    if (!dir.ok()) return dir.error();
    base = *dir;
  }
  const std::string workDir = (fs::path(base) / entry.Path).lexically_normal().string();
  const std::string appPath = (fs::path(workDir) / entry.Name).lexically_normal().string();
  return std::array<std::string, 3>{appPath, appPath + entry.Arg, workDir};
}

bool Service::Alive(const Tracked& t, const std::vector<platform::process::ProcessInfo>& list) {
  if (t.pid == 0) return true;
  bool listed = false;
  for (const auto& p : list) {
    if (p.ProcessID == static_cast<uint32_t>(t.pid)) {
      listed = true;
      break;
    }
  }
  if (!listed) return false;
  // The same pid taken by a later process is not the program started.
  if (t.startTime) return helpers_.processes->StartTime(static_cast<uint32_t>(t.pid)) == t.startTime;
  return true;
}

void Service::StopService(int64_t index) {
  Tracked t;
  {
    std::lock_guard lock(processesMu_);
    auto it = processes_.find(index);
    if (it == processes_.end()) {
      logger_->Error("get process failed,by index %v", index);
      return;
    }
    t = it->second;
  }
  // A program that has ended already (its pid possibly taken by another
  // process) is not killed again: it counts as stopped.
  const bool gone = t.pid != 0 && t.startTime &&
                    helpers_.processes->StartTime(static_cast<uint32_t>(t.pid)) != t.startTime;
  if (!gone) {
    if (zel::Error err = helpers_.processes->StopProcessById(static_cast<uint32_t>(t.pid))) {
      logger_->Error("kill process failed,index is %+v err is %v", index, err);
      return;
    }
  }
  {
    std::lock_guard lock(processesMu_);
    processes_.erase(index);
  }
  if (auto entry = Find(index)) {
    std::lock_guard lock(blockedMu_);
    exclusiveProcess_ = RemoveFromSlice(exclusiveProcess_, Indexes(entry->ExclusiveProcess));
  }
  ReportServiceState(index, false);
}

void Service::CloseNotRunningService() {
  // Ends with the daemon's stop, whose last kills it does not report twice.
  while (!shuttingDown_) {
    {
      std::unique_lock lock(latchMu_);
      if (latchCv_.wait_for(lock, helpers_.sweepPeriod, [this] { return shuttingDown_.load(); })) return;
    }
    SweepOnce();
  }
}

void Service::SweepOnce() {
  auto list = helpers_.processes->GetProcesses();
  // Without a process list nothing can be told about the programs: they are
  // kept until the next cycle instead of all being forgotten.
  if (!list.ok()) {
    logger_->Error("read process list failed, sweep skipped: %v", list.error());
    return;
  }
  std::map<int64_t, Tracked> snapshot;
  {
    std::lock_guard lock(processesMu_);
    snapshot = processes_;
  }
  for (const auto& [index, tracked] : snapshot) {
    if (Alive(tracked, *list)) continue;
    {
      std::lock_guard lock(processesMu_);
      auto it = processes_.find(index);
      // Changed meanwhile (stopped, or started again): not this cycle's.
      if (it == processes_.end() || it->second.pid != tracked.pid) continue;
      processes_.erase(it);
    }
    auto entry = Find(index);
    if (entry) logger_->Info("Delete [%+v]service from Processes", *entry);
    std::vector<int64_t> blocked;
    {
      std::lock_guard lock(blockedMu_);
      if (entry) exclusiveProcess_ = RemoveFromSlice(exclusiveProcess_, Indexes(entry->ExclusiveProcess));
      blocked = exclusiveProcess_;
    }
    logger_->Info("after RemoveFromSlice s.ExclusiveProcess is %+v", blocked);
    ReportServiceState(index, false);
    if (index == IndexExplorerOwner) StopServiceByName("explorer.exe");
  }
}

void Service::StopServiceByName(const std::string& name) {
  auto found = helpers_.processes->GetProcessByName(name);
  if (found.empty()) {
    logger_->Error("a process named [%s] was not found", name);
    return;
  }
  for (const auto& p : found) {
    if (zel::Error err = helpers_.processes->StopProcessById(p.ProcessID)) {
      logger_->Error("kill process failed,name is %+v err is %v", name, err);
    }
  }
}

void Service::ReportServiceState(int64_t index, bool started) {
  logger_->Info("reportServiceState data: %+v", zel::json::Marshal(Report{index, started}));
  if (WebSocket) WebSocket->Broadcast(EncodeReport(index, started));
}

void Service::StopWebProcess(const config::ServiceItem& entry) {
  // The client's own executable name exactly, and the process started for
  // entry 1: never another program whose name merely contains it.
  std::vector<platform::process::ProcessInfo> victims;
  if (!entry.Name.empty()) victims = helpers_.processes->GetProcessByName(fs::path(entry.Name).filename().string());
  {
    std::lock_guard lock(processesMu_);
    auto it = processes_.find(IndexTessil);
    if (it != processes_.end() && it->second.pid != 0) {
      bool listed = false;
      for (const auto& v : victims) listed = listed || v.ProcessID == static_cast<uint32_t>(it->second.pid);
      if (!listed) victims.push_back({entry.Name, static_cast<uint32_t>(it->second.pid), 0});
    }
  }
  for (const auto& p : victims) {
    if (helpers_.processes->StopProcessById(p.ProcessID)) logger_->Error("stop %v failed", p.Name);
  }
}

void Service::Stop() {
  if (shuttingDown_.exchange(true)) return;
  logger_->Info("stop service");
  SetStopLatch();  // also wakes the sweep, which ends
  {
    std::unique_lock lock(latchMu_);
    latchCv_.wait(lock, [this] { return !monitorRunning_; });
  }
  logger_->Info("stop kvm");
  StopService(IndexKvm);

  logger_->Info("stop corvane");
  if (auto corvane = Find(IndexCorvane)) {
    zel::Error err;
    auto sent = helpers_.services->ControlService(corvane->Name, platform::service::ServiceControl::Stop);
    if (!sent.ok()) {
      err = sent.error();
    } else if (*sent != platform::service::ServiceState::Stopped) {
      err = platform::service::WaitServiceState(*helpers_.services, corvane->Name,
                                                platform::service::ServiceState::Stopped, helpers_.stopTimeout,
                                                helpers_.stopPoll);
    }
    if (err) logger_->Error("stop corvane service failed,err is %v", err);
  }

  logger_->Info("stop tessil");
  if (auto tessil = Find(IndexTessil)) StopWebProcess(*tessil);
}

std::map<int64_t, int64_t> Service::Processes() const {
  std::lock_guard lock(processesMu_);
  std::map<int64_t, int64_t> out;
  for (const auto& [i, t] : processes_) out[i] = t.pid;
  return out;
}

std::vector<int64_t> Service::ExclusiveProcess() const {
  std::lock_guard lock(blockedMu_);
  return exclusiveProcess_;
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<Service>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(ComponentID), "1.0.0", &New};

}  // namespace saltrip::servicehandler::service::monitor
