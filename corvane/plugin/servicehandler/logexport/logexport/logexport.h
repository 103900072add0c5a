// The log-export service (object "servicehandler.logexport.logexport"):
//
//  1055  the managed devices' logs into one zip archive: each device packs its
//        logs (PUT "tessil/v1/node/compresslog"), the service downloads the
//        pack ("path" of the answer) and zips all of them; each device hears
//        the progress (PUT "tessil/v1/node/compresslog/notice" {"progress":N}:
//        0-80 while its own download runs, 80-100 while zipping, -1 to every
//        device of the request when one of them failed);
//  1056  the program's own log directories ([[LogPaths]] of runtime.toml),
//        progress pushed as 0x101503 {"status","progress"};
//  1057  that progress;
//  1064  the disk list (0x103030) pushed every 2 s on or off; a control
//        client's disconnection (event 1007, client types 0, 2, 8, 9) turns
//        it off.
//
// An archive never replaces a file: an existing name gets the next free
// numbered one ("logs(1).zip"); downloads sit in a private directory beside
// the archive, removed at the end. initParm: {"compressLogTimeout": minutes}
// (0 takes 10).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/logexport/logexport/api/logexport.h"
#include "corvane/plugin/servicehandler/system/system/api/system.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::servicehandler::logexport::logexport {

struct Config {
  int64_t CompressLogTimeout = 0;  // minutes
  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "logexport.config";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CompressLogTimeout", &Config::CompressLogTimeout, "compressLogTimeout")};
  }
};

inline constexpr uint32_t kDeviceLogExport = 1055, kSoftwareLogExport = 1056, kSoftwareLogProgress = 1057,
                          kEnableDiskPush = 1064, kClientDisconnected = 1007;
inline constexpr uint32_t kSoftwareLogPush = 0x101503, kDiskListPush = 0x103030;
inline constexpr int64_t exportFailure = -1, receiveComplete = 80;

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<corvane::servicehandler::system::system::api::ISystemService> SystemService{
      this, "servicehandler.system.system"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};

  ~Manager() override;
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  // Disk-list push period (tests shorten it).
  void SetTick(std::chrono::milliseconds tick) { tick_ = tick; }

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnStop() override;
  zel::Error OnShutdown() override;

 private:
  struct Job;

  zel::Reply DeviceLogExport(const zel::IMessage& msg);
  zel::Reply SoftWareLogExport(const zel::IMessage& msg);
  zel::Reply GetSoftWareLogExportProgress(const zel::IMessage& msg);
  zel::Reply EnableLogExport(const zel::IMessage& msg);
  zel::Reply HandleWSDisconnected(const zel::IMessage& msg);

  void ExportDeviceLog(std::shared_ptr<Job> job, std::string sn);
  void SummaryDeviceLog(std::shared_ptr<Job> job);
  void SoftwareZip(std::string target, std::string workDir, std::vector<std::string> paths);
  // Tells each device the progress, one task per device.
  void NoticeDravikCompressProgress(int64_t value, const std::vector<std::string>& sns);
  void SendNotice(const std::string& sn, int64_t value);
  void PushSoftwareProgress();
  void Broadcast(uint32_t tag, const zel::json::Value& data);
  void DiskPushTask();
  void StopDiskPushLocked();

  Config config_;
  zel::LoggerPtr logger_ = zel::GetDefaultLogger();
  std::chrono::milliseconds tick_{2000};

  std::mutex jobsMu_;  // running device-log exports
  std::vector<std::shared_ptr<Job>> jobs_;

  std::mutex softMu_;
  corvane::protocol::model::LogExportProgress softwareLogExportProgress_{1, 0};
  bool softwareRunning_ = false;

  std::mutex lock_;  // the disk-list push
  std::condition_variable pushCv_;
  bool exportFlag_ = false;
  bool pushTaskRunning_ = false;
};

// "go.corvane.servicehandler.logexport.logexport" 0.0.1; a new object per call.
extern const zel::ComponentRecord Component;

// Registers it under the plugin "go.corvane.servicehandler.logexport" (0.0.1).
void RegisterPlugin();

}  // namespace corvane::servicehandler::logexport::logexport
