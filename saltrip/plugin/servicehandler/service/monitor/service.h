// The supervisor ("servicehandler.service"): keeps the main program's service
// and the programs marked StartMode 1 running, starts and stops programs on
// request from its peers, follows the main program's self-check and power
// option, reports every start and stop to both peers, and stops the agent,
// the main program's service and the client, in this order, at shutdown.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"
#include "platform/service/service.h"
#include "saltrip/common/config/config.h"
#include "saltrip/plugin/datacenter/api/datacenter.h"
#include "saltrip/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "zel/zel.h"

namespace saltrip::servicehandler::service::monitor {

constexpr std::string_view ComponentID = "go.saltrip.servicehandler.service";
constexpr std::string_view ObjectName = "servicehandler.service";

// Frame tags the supervisor acts on.
inline constexpr uint32_t TagSelfCheck = 0x101328;     // {"type": 0 started, 1 ended, "time"}
inline constexpr uint32_t TagPowerOption = 0x10130C;   // {"option"}
inline constexpr uint32_t TagServiceStartStop = 0x10131D;  // requests {"action","index"}, reports {"serviceId","action"}

// Entry roles.
inline constexpr int64_t IndexTessil = 1;
inline constexpr int64_t IndexCorvane = 2;
inline constexpr int64_t IndexExplorerOwner = 5;
inline constexpr int64_t IndexKvm = 8;

// What the supervisor needs of the system; tests put stand-ins in.
struct Helpers {
  std::shared_ptr<platform::process::IProcesses> processes;
  std::shared_ptr<platform::service::IServiceControl> services;
  // The base directory of entries 1 and 3 to 7: the string value `key` of
  // HKEY_LOCAL_MACHINE\`path`, read only.
  std::function<zel::Result<std::string>(const std::string& path, const std::string& key)> registry;
  // The directory of the daemon's executable, links resolved.
  std::function<zel::Result<std::string>()> ownDir;
  std::chrono::milliseconds sweepPeriod{2000};
  std::chrono::milliseconds stopPoll{300};
  std::chrono::milliseconds stopTimeout{10000};
};

// The real helpers: logind sessions (fallback user from TRELLUM_SESSION_USER,
// on the display TRELLUM_SESSION_DISPLAY, default ":0"),
// systemd, the registry file (TRELLUM_REGISTRY_FILE, else
// ./config/registry.reg, else the seed beside it) read only, /proc/self/exe.
Helpers SystemHelpers();

// The blocked list less `remove`, each removal taking away one occurrence,
// the earliest occurrences kept: (3, 4, 3) less (3) is (3, 4).
std::vector<int64_t> RemoveFromSlice(const std::vector<int64_t>& list, const std::vector<int64_t>& remove);

// The report {"serviceId","action"} as one uniform frame of tag 0x10131D.
std::string EncodeReport(int64_t index, bool started);

class Service final : public zel::Component {
 public:
  zel::Inject<saltrip::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<saltrip::protocolhandler::websocket::websocket::api::IWebsocket> WebSocket{
      this, "protocolhandler.websocket.websocket"};

  Service();
  explicit Service(Helpers helpers);
  ~Service() override;

  zel::Reply HandleMessage(const zel::IMessage& message) override;

  // Event 1000: one message of a peer.
  zel::Reply HandleWebsocketMessage(const zel::IMessage& message);
  // The monitor task; returns when the stop latch is set or the configuration
  // cannot be read.
  zel::Error StartMonitor();
  // One sweep cycle (the sweep task runs it every 2 s).
  void SweepOnce();
  // The daemon's ordered stop.
  void Stop();

  // Views for tests.
  std::map<int64_t, int64_t> Processes() const;
  std::vector<int64_t> ExclusiveProcess() const;
  bool SelfCheck() const { return selfCheck_.load(); }
  bool MonitorStopped() const;

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnShutdown() override;

 private:
  struct Tracked {
    int64_t pid = 0;  // 0: start in progress
    std::optional<uint64_t> startTime;
  };

  zel::Error HandleServiceStatusFlow(const zel::json::Value& data);
  void StartService(config::ServiceItem entry);
  void StopService(int64_t index);
  zel::Result<std::array<std::string, 3>> GetServiceStarParam(const config::ServiceItem& entry);
  void ReportServiceState(int64_t index, bool started);
  void StopServiceByName(const std::string& name);
  void StopWebProcess(const config::ServiceItem& entry);
  void SetStopLatch();
  bool Alive(const Tracked& t, const std::vector<platform::process::ProcessInfo>& list);
  std::optional<config::ServiceItem> Find(int64_t index) const;
  bool Blocked(int64_t index) const;
  void CloseNotRunningService();

  Helpers helpers_;
  zel::LoggerPtr logger_ = zel::GetDefaultLogger();

  mutable std::mutex latchMu_;
  std::condition_variable latchCv_;
  bool latch_ = false;
  bool monitorRunning_ = false;

  mutable std::mutex blockedMu_;
  std::vector<int64_t> exclusiveProcess_;

  mutable std::mutex configMu_;
  config::RunTimeConfig runtimeConfig_;
  std::atomic<bool> selfCheck_{false};

  mutable std::mutex processesMu_;
  std::map<int64_t, Tracked> processes_;

  std::mutex serviceStartLock_;
  std::atomic<bool> shuttingDown_{false};
};

// "go.saltrip.servicehandler.service" 1.0.0; the single instance.
extern const zel::ComponentRecord Component;

}  // namespace saltrip::servicehandler::service::monitor
