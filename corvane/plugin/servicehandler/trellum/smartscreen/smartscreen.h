// The smart-screen service "go.corvane.servicehandler.trellum.smartscreen":
// the overlay area of the main screen (MCU window 3 with the FPGA's layer),
// made of three parts that share the component's collaborators (Common):
//
//   PutSource  the input shown in window 3 and the window's rectangle
//              (commands 1000, 1001; the main MCU's timing reports)
//   Pictures   the static pictures with their order and carousel setting
//              (commands 1026-1031)
//   TimeCode   the time-code record driving the time-code MCU (commands
//              1047-1054, its reports, the aging interface test, ISmartScreen)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::smartscreen {

namespace model = corvane::protocol::model;

// The object-init record.
struct Config {
  std::string DefaultStartTime;
  std::string DefaultEndTime;

  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "smartscreen.Config";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("DefaultStartTime", &Config::DefaultStartTime, "default_start_time"),
                      zel::Field("DefaultEndTime", &Config::DefaultEndTime, "default_end_time")};
  }
};

// The collaborators every part uses.
struct Common {
  zel::ILogger* logger = nullptr;
  corvane::datacenter::api::DataCenter* dataCenter = nullptr;
  corvane::protocolhandler::websocket::websocket::api::WebSocket* pusher = nullptr;
  corvane::hwcontroller::trellum::mcu::api::IMcu* mcu = nullptr;
  corvane::hwcontroller::trellum::fpga::api::IFpga* fpga = nullptr;
  zel::IExceptionManager* exception = nullptr;
  zel::IEventDispatcher* eventdispatcher = nullptr;
  corvane::servicehandler::trellum::mvr::api::IMvr* MVR = nullptr;
  Config config;
  std::string source;  // the sender of events
};

// Time texts "h:m:s:f" compared by value: each part as an integer (a part
// that is no number counts 0, a missing part 0). True when a is at or after b.
bool TimeAtOrAfter(const std::string& a, const std::string& b);
// True when both are given and name the same time ("0:0:2:0" = "00:00:02:00").
bool SameTime(const std::string& a, const std::string& b);

// ---- Input window ----------------------------------------------------------------

class PutSource {
 public:
  explicit PutSource(const Common& c) : c_(c) {}
  zel::Reply putSource(const zel::IMessage& msg);
  zel::Reply setSourceLayout(const zel::IMessage& msg);
  zel::Reply handleSourceTimingChange(const zel::IMessage& msg);
  // Pushes the input list from the MVR service's states.
  void pushInputList();
  int64_t Selected() const;

 private:
  // With mu_ held.
  zel::Error openWindow(int64_t input);
  zel::Error closeWindowAndOSD();
  zel::Error openLayout();
  void pushInputList(const mvr::api::MVRStates& states);

  const Common& c_;
  mutable std::mutex mu_;  // one window change with its put-source update at a time
  model::LayerParam layerInfo_;
  int64_t enableLayout_ = 0;
  int64_t selectSource_ = -1;
};

// ---- Static pictures -----------------------------------------------------------

class Pictures {
 public:
  explicit Pictures(const Common& c) : c_(c) {}
  // Takes the directory from runtime.toml, creates it and the polling row.
  void Start();
  const std::string& Directory() const { return staticPicturePath_; }

  zel::Reply getStaticPictureInfo(const zel::IMessage& msg);
  zel::Reply uploadStaticPicture(const zel::IMessage& msg);
  zel::Reply delStaticPicture(const zel::IMessage& msg);
  zel::Reply setStaticPictureOrder(const zel::IMessage& msg);
  zel::Reply setStaticPicturePollingSetting(const zel::IMessage& msg);
  zel::Reply cutStaticPicture(const zel::IMessage& msg);

  zel::Result<model::StaticPictureDisplayInfo> displayInfo();

 private:
  zel::Result<std::vector<model::StaticPicture>> pictures(std::vector<int64_t> ids);
  zel::Error updateStartID(int64_t id);
  zel::Error resetStartID();
  void pushDisplayInfo();
  zel::Error storeUpload(const std::vector<api::UploadedFile>& files,
                         std::vector<model::StaticPicture>& stored);

  const Common& c_;
  std::string staticPicturePath_;
  std::mutex listMu_;  // every change of the list, the start picture and the setting
};

// ---- Time code -----------------------------------------------------------------

class TimeCode {
 public:
  explicit TimeCode(const Common& c) : c_(c) {}
  ~TimeCode();
  // Reads the record, starts the saver, programs the MCU.
  void Start();
  // Ends the saver (at stop and destruction).
  void StopSaver();
  // The time between two saves of the saver (tests set a short one before
  // Start).
  std::chrono::milliseconds saverInterval{std::chrono::seconds(5)};

  model::TimeCodeInfo Info() const;
  zel::Error Save();  // writes the record (tag 10017)

  // ISmartScreen
  zel::Error PutNextTimeCodeFPS();
  zel::Error PutNextTimeCodeSource();
  zel::Error PutTimeCodeState();
  zel::Error ResetTimeCodeToStartTime();

  zel::Reply getTimeCodeSetting(const zel::IMessage& msg);
  zel::Reply SetTimeCodePlayState(const zel::IMessage& msg);
  zel::Reply SetTimeCodeSource(const zel::IMessage& msg);
  zel::Reply SetTimeCodeMemoryAttribute(const zel::IMessage& msg);
  zel::Reply SetTimeCodeFPS(const zel::IMessage& msg);
  zel::Reply SetTimeCodeStartEndTime(const zel::IMessage& msg);
  zel::Reply CaptureTime(const zel::IMessage& msg);
  zel::Reply ResetTimeCode(const zel::IMessage& msg);
  zel::Reply HandleMCUReportTimeCode(const zel::IMessage& msg);
  zel::Reply TimecodeInterfaceTest(const zel::IMessage& msg);

 private:
  // Each runs as one unit under opMu_ and gives whether the record changed
  // (the change notice follows once the unit is over).
  zel::Result<bool> setPlayState(int64_t state);
  zel::Result<bool> setFPS(int64_t fps);
  zel::Result<bool> setStartEndTime(const model::TimeCodeStartEndTime& t);
  zel::Result<bool> resetTo(const std::string& time);
  zel::Result<bool> setSource(int64_t source);
  zel::Result<bool> setMemoryAttribute(const model::TimeCodeMemoryAttribute& m);
  // The keep-output switch to the generator on `info` (the range rule).
  void keepOutputSwitch(model::TimeCodeInfo& info, bool logRange);
  // Stores `info` and saves it: a save failure is logged with `log` and
  // returned.
  zel::Error commit(const model::TimeCodeInfo& info, const char* log);
  zel::Error saveAndReport(const model::TimeCodeInfo& info);
  void changeNotice();
  void sendEvent(uint32_t code, zel::Any data);
  zel::Error setParam(const model::TimeCodeInfo& info, bool control, bool type, bool params);

  const Common& c_;
  std::mutex opMu_;             // one change (MCU call and fields) at a time
  mutable std::mutex recordMu_;  // the record and the test flag
  model::TimeCodeInfo timeCodeInfo_;
  bool timecodeTestState_ = false;
  // The out-of-range input type of the last report, -1 after a valid one
  // (opMu_): a run of such reports is logged once.
  int badInputType_ = -1;
  std::mutex saverMu_;
  std::condition_variable saverCv_;
  bool saverStop_ = false;
  bool saverRunning_ = false;
  std::condition_variable saverDone_;
};

// ---- Component -------------------------------------------------------------------

class Manager final : public zel::Component, public api::ISmartScreen {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this, "hwcontroller.trellum.mcu"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> Fpga{this,
                                                                    "hwcontroller.trellum.fpga"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::servicehandler::trellum::mvr::api::IMvr> MVR{this,
                                                                   "servicehandler.trellum.mvr"};

  Manager();
  ~Manager() override;

  // Tests: a logger without the runtime, and the parts.
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  PutSource& Window() { return *putSource_; }
  Pictures& Picture() { return *picture_; }
  TimeCode& Time() { return *timeCode_; }
  const Config& GetConfig() const { return common_.config; }

  // ISmartScreen
  model::TimeCodeInfo GetTimeCodeSetting() override;
  zel::Error PutNextTimeCodeFPS() override;
  zel::Error PutNextTimeCodeSource() override;
  zel::Error PutTimeCodeState() override;
  zel::Error ResetTimeCodeToStartTime() override;

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnStop() override;
  zel::Error OnShutdown() override;

 private:
  zel::LoggerPtr logger_;
  Common common_;
  std::unique_ptr<Pictures> picture_;
  std::unique_ptr<PutSource> putSource_;
  std::unique_ptr<TimeCode> timeCode_;
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.smartscreen" 1.0.0; a new object per
// call. Registered with the keyboard services, whose collaborator it is,
// under the plugin "go.corvane.servicehandler.trellum".
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::smartscreen
