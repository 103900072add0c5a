// The project service (object "servicehandler.project.project"): projects of
// several managed devices, kept on the devices themselves
// ("tessil/v1/project-file"), their export into one project file and the
// import of such a file, with one progress record pushed to every client
// (0x101706).
//
// Commands: 1084 create, 1085 edit, 1086 delete (ProjectInfo / ids; each
// change goes to the member devices in parallel and succeeds when one
// accepted it), 1087 import, 1088 export, 1089 cancel the export, 1090 the
// progress. Events: 0xC0104/0xC0105/0xC0106 a device's project report (the
// registry follows it and event 1030 tells the control panel), 0xC0100 a
// device's transfer progress, 5001 the registry's changes (a new device is
// asked for its project; one that leaves fails the transfer it is part of).
//
// initParm: {"exportTimeout": minutes, "importTimeout": minutes,
// "stdTimeout": seconds, "version": "<project file version>", "reportTimeout":
// seconds}; a time-out left at 0 takes the default (30 min, 30 min, 5 s, and
// the import time-out for the reports): no device request runs without a
// limit.
//
// One export or import at a time: a second one is refused until the running
// one has left status 1 (complete, failure, cancel) and its tasks have ended.
// An import stays at 1 after its uploads until the devices report 100; when
// no device reports for "reportTimeout" seconds meanwhile, it fails.
//
// Transfers work in a private directory beside the project file (".<name>.
// transfer-XXXXXX"), removed at the end; a new file never replaces one that
// exists, it takes the next free numbered name ("show(1).kprj").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/servicehandler/project/project/api/project.h"
#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"
#include "platform/http/http.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::protocol::model {
struct DataChangeWarp;
}  // namespace corvane::protocol::model

namespace corvane::servicehandler::project::project {

struct Config {
  int64_t ExportTimeout = 0;  // minutes
  int64_t ImportTimeout = 0;  // minutes
  int64_t StdTimeout = 0;     // seconds
  std::string Version;
  int64_t ReportTimeout = 0;  // seconds; the devices' silence that fails an import


  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "project.config";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ExportTimeout", &Config::ExportTimeout, "exportTimeout"),
        zel::Field("ImportTimeout", &Config::ImportTimeout, "importTimeout"),
        zel::Field("StdTimeout", &Config::StdTimeout, "stdTimeout"),
        zel::Field("Version", &Config::Version, "version"),
        zel::Field("ReportTimeout", &Config::ReportTimeout, "reportTimeout"),
    };
  }
};

// Codes.
inline constexpr uint32_t kCreateProject = 1084, kEditProject = 1085, kDeleteProjects = 1086,
                          kImportProject = 1087, kExportProject = 1088, kCancelExport = 1089,
                          kProjectProgress = 1090;
inline constexpr uint32_t kDeviceProgress = 0xC0100, kDeviceProjectSet = 0xC0104,
                          kDeviceProjectLeft = 0xC0105, kDeviceProjectChanged = 0xC0106;
inline constexpr uint32_t kRegistryChange = 5001, kProjectChangeEvent = 1030;
inline constexpr uint32_t kProgressPush = 0x101706;

// Progress values.
inline constexpr int64_t importOperation = 1, exportOperation = 2;
inline constexpr int64_t projectOperationFailure = -1, projectOperationIdle = 0, projectInOperation = 1,
                         projectOperationComplete = 2, projectOperationCancel = 3;
inline constexpr int64_t complete = 100, importSplitOperationWeight = 20;
inline constexpr int64_t sourceFile = 1, deviceParam = 2;
inline constexpr int64_t dravikProjectFailedLackOfSpace = 3, dravikProjectFailedOtherFailed = 4,
                         dravikProjectExportCancel = 5;

inline constexpr const char* kProjectPath = "tessil/v1/project-file";
inline constexpr const char* kExportPath = "tessil/v1/project-file/export";
inline constexpr const char* kImportPath = "tessil/v1/project-file/import";

class Manager final : public zel::Component, public api::IProject {
 public:
  zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceServer{
      this, "devicediscovery.devicediscovery"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};

  ~Manager() override;

  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  const Config& config() const { return config_; }

  zel::Result<std::vector<corvane::protocol::model::Device>> GetProjectDeviceListBySN(
      const std::string& sn) override;

  // The current progress record (a copy).
  corvane::protocol::model::ProjectProgress Progress() const;

  // Tests: runs after each step of an export's file build has been pushed
  // (85, 90, 95), outside the progress lock, on the build's task.
  void SetBuildStepHookForTesting(std::function<void(int64_t progress)> hook) { buildStepHook_ = std::move(hook); }

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;

 private:
  struct Transfer;  // one running export or import

  // Project changes.
  zel::Reply CreateProject(const zel::IMessage& msg);
  zel::Reply EditProject(const zel::IMessage& msg);
  zel::Reply DelProject(const zel::IMessage& msg);
  zel::Reply HandleDravikProjectChange(const zel::IMessage& msg);
  // The device report an event carries, its Data a JSON text; nullptr with
  // the error (logged) when the event holds none.
  const corvane::protocol::model::DataChangeWarp* ReportOf(const zel::IMessage& msg, zel::Error& bad);
  zel::Reply HandleDravikOnlineOffline(const zel::IMessage& msg);
  void HandleDCMsgByOnlineOffline(corvane::protocol::model::DataCenterChangeMsg change);
  // The registered members of a project, in registry order.
  zel::Result<std::vector<std::string>> GetSnListByProjectID(const std::string& id);
  // The change to every device of `sns` in parallel; fails when all failed.
  zel::Error NotifyDravikProjectChanges(const std::vector<std::string>& sns, const std::string& method,
                                        const std::string& path, const std::string& body);
  zel::Error SendProjectChangedRequest(const std::string& sn, const std::string& method, const std::string& path,
                                       const std::string& body);

  // Export and import.
  zel::Reply ImportProject(const zel::IMessage& msg);
  zel::Reply ExportProject(const zel::IMessage& msg);
  zel::Reply CancelExport(const zel::IMessage& msg);
  zel::Reply GetProjectProgress(const zel::IMessage& msg);
  zel::Reply HandleDravikProjectProgress(const zel::IMessage& msg);
  void DeviceLeft(const std::string& sn);
  void ExportDevice(std::shared_ptr<Transfer> t, size_t index);
  void BuildBigProjectFile(std::shared_ptr<Transfer> t);
  void FastImport(std::shared_ptr<Transfer> t);
  void ImportTarget(std::shared_ptr<Transfer> t, size_t node, corvane::protocol::model::DeviceProjectParam target);
  void FinishTransfer(const std::shared_ptr<Transfer>& t);
  // Whether an export or import is under way (progressLock_ held).
  bool BusyLocked() const;
  // Fails the import `operation` when its devices stay silent too long.
  void WatchImportReports(uint64_t operation);
  zel::Error SendImportRequest(const std::string& sn, const std::string& file, const std::string& config);
  zel::Result<projectfile::ProjectFileInfo> CheckProjectFile(const std::string& path);

  // Progress (progressLock_ held by the caller for the Locked forms).
  void SetProgressLocked(const std::string& id, int64_t operation, int64_t status);
  void PushLocked();
  void Push();
  void SetStatus(int64_t status, bool push);

  // One request to a registered device.
  zel::Result<corvane::protocol::model::Device> GetDeviceBySN(const std::string& sn);
  zel::Result<platform::http::Response> SendRequestToDevice(const std::string& sn, platform::http::Request req,
                                                            const std::string& path);
  zel::Result<std::vector<corvane::protocol::model::Device>> GetDevices();
  std::chrono::milliseconds StdTimeout() const;

  Config config_;
  zel::LoggerPtr logger_ = zel::GetDefaultLogger();
  std::string objName_;

  mutable std::mutex progressLock_;
  corvane::protocol::model::ProjectProgress progress_;
  std::map<std::string, int64_t> deviceProgressMap_;
  int64_t currentOperationDeviceNum_ = 0;
  std::shared_ptr<Transfer> running_;  // the transfer whose tasks are under way
  uint64_t operation_ = 0;             // counts the exports and imports started
  std::chrono::steady_clock::time_point lastActivity_;  // of the running operation
  std::condition_variable progressChanged_;
  std::function<void(int64_t)> buildStepHook_;
};

// "go.corvane.servicehandler.project.project" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

// Registers it under the plugin "go.corvane.servicehandler.project".
void RegisterPlugin();

}  // namespace corvane::servicehandler::project::project
