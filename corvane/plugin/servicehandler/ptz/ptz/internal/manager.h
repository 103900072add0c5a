// The PTZ component "go.corvane.servicehandler.ptz.ptz" (see ../api/ptz.h).
//
// Cameras are checked over ONVIF when added or changed (a 500 ms connection
// attempt, then the credentials and the PTZ service); a refresh task visits
// every camera periodically and after each change, keeps the result in the
// memory cache (tag 5008), pushes it and merges the cameras' presets into the
// preset store (tag 10019). Movement commands pass through a queue of two,
// carried out one at a time by one worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/ptz/ptz/api/ptz.h"
#include "onvif/control/control.h"
#include "zel/zel.h"

namespace corvane::servicehandler::ptz::ptz::internal {

namespace model = corvane::protocol::model;

inline constexpr std::chrono::milliseconds ConnectPTZTimeout{500};
inline constexpr int64_t PortMin = 1;
inline constexpr int64_t PortMax = 65535;
inline constexpr size_t PtzControlRequestMaxNum = 2;

// The result of a connection attempt.
struct PTZState {
  std::optional<onvif::client::Device> dev;
  int64_t status = 0;  // 1 reachable
};

// The merged preset list of a camera: each camera preset keeps the order of
// the stored preset with its token; the others get the lowest free orders,
// in the camera's order.
std::vector<model::PtzPreset> MergePresets(int64_t signalID,
                                           const std::vector<onvif::control::Preset>& camera,
                                           const std::vector<model::PtzPreset>& stored);
// The order of the first stored preset with that token, or -1.
int64_t getPtzPresetOrder(const std::vector<model::PtzPreset>& stored, const std::string& token);
// The page count of a list answer (1 for no records or no limit).
int64_t TotalPage(int64_t count, int64_t limit);
// Copies without the password, for answers, the cache, pushes and logs.
model::PtzSignalDetail WithoutPassword(model::PtzSignalDetail d);
std::string LogText(const model::PtzSignal& s);

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};

  Manager();
  ~Manager() override;

  // --- operations of the refresh and preset code (public for tests)
  void updatePtzSignalsInfo();
  zel::Result<std::vector<model::PtzPreset>> getPresets(int64_t signalID);
  void sendSignalPresetToTrellum(int64_t signalID);
  int64_t SelectedSignalID() const { return selectedSignalID_.load(); }
  bool ReportFlag() const { return reportFlag_.load(); }

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnShutdown() override;

 private:
  struct ControlEntry {
    model::PtzSignalControl control;
    std::promise<zel::Error> result;
  };

  // Commands.
  zel::Reply getPtzSignalThumbList(const zel::IMessage& msg);
  zel::Reply getPtzSignalDetailList(const zel::IMessage& msg);
  zel::Reply addPtzSignal(const zel::IMessage& msg);
  zel::Reply updatePtzSignal(const zel::IMessage& msg);
  zel::Reply deletePtzSignal(const zel::IMessage& msg);
  zel::Reply SetPtzPreset(const zel::IMessage& msg);
  zel::Reply applyPtzPreset(const zel::IMessage& msg);
  zel::Reply controlPtzSignal(const zel::IMessage& msg);
  zel::Reply getPtzVideoURL(const zel::IMessage& msg);

  // Records.
  zel::Result<std::vector<model::PtzSignalInfo>> getPtzSignalsFromDB(const model::PtzSignalQuery& q);
  zel::Result<model::PtzSignalInfo> getSignalInfo(int64_t signalID, std::string_view missing);
  zel::Result<onvif::control::Ptz> getPtz(int64_t signalID);
  zel::Result<std::vector<model::PtzSignalDetail>> getSignalDetailFromMemory();

  // Checks.
  PTZState checkConnectSignal(const std::string& address);
  // The camera check of add and update: "connected" or not, or the error.
  zel::Result<bool> checkPTZConnect(const model::PtzSignal& s);
  // Name, IP and port of a camera against the others (`self` is left out).
  zel::Error checkSignalParam(const model::PtzSignal& s, int64_t self);

  // Refresh.
  void getSignalInfoData();
  zel::Result<int64_t> getPtzTimeInterval();
  model::PtzSignalDetail refreshOne(const model::PtzSignalInfo& info);
  void checkSignalConnectedAddSupported(const model::PtzSignalInfo& info, model::PtzSignalDetail& d);
  zel::Result<std::vector<onvif::control::Preset>> getPresetsFormPtz(int64_t signalID);
  zel::Result<std::vector<model::PtzPreset>> getPresetsFromDB(int64_t signalID);
  zel::Error SendBroadcast(const std::vector<model::PtzSignalDetail>& list);
  void sendEventMessage(uint32_t code, zel::Any data);
  void startRefresh();
  void startPresetPosting(int64_t signalID);

  // Presets and movement.
  zel::Result<std::string> getPresetToken(const onvif::control::Ptz& ptz, int64_t signalID,
                                          int64_t order);
  zel::Error setPtzPreset(int64_t signalID, int64_t order, const std::string& name);
  zel::Error applyPreset(int64_t signalID, int64_t order);
  zel::Error controlSignal(const model::PtzSignalControl& c);
  void consumeControlPool();

  std::string Source() const;
  // The lock of one camera's presets: the merge of its camera presets into
  // the store and every change of its stored presets hold it, so that a
  // merge never replaces the store with a list read before a change.
  std::shared_ptr<std::mutex> PresetLock(int64_t signalID);

  zel::LoggerPtr logger_;
  std::atomic<int64_t> selectedSignalID_{model::InvalidPtzSignalID};
  std::atomic<bool> reportFlag_{false};
  // Changes of the camera records: deletions, and the checks of the name and
  // IP against the stored cameras together with the store of an add or an
  // update.
  std::mutex lock_;
  std::mutex presetLocksMu_;
  std::map<int64_t, std::shared_ptr<std::mutex>> presetLocks_;

  // Refresh cycles: the one started last decides the cache.
  std::atomic<uint64_t> cycleStarted_{0};
  std::mutex cycleMu_;
  uint64_t cycleWritten_ = 0;

  // The control queue.
  std::mutex controlMu_;
  std::condition_variable controlCv_;
  std::deque<std::shared_ptr<ControlEntry>> ptzControlPool_;

  // Ending the background tasks at shutdown.
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

std::shared_ptr<zel::IMessageHandler> New();

}  // namespace corvane::servicehandler::ptz::ptz::internal
