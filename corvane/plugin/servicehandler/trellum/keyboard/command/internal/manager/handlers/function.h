// The function handler: the function-key area and the LCD keys of the panel.
//
// It resolves every key action again in its own function-key mode (layer,
// cue, time code), keeps the armed modifiers (save, delete, full delete,
// ctrl, PTZ preset save) in Common, derives the panel lock from the selected
// device's LockPanel func, draws the function keys and the LCD labels, and
// forwards most actions to the control client. Its feature keys drive the
// MVR window (IMvr), the media mode, the smart-screen time code
// (ISmartScreen) and the PTZ preset keys; Take and Cut also go straight to
// the selected device's server as HTTP requests (DeviceRequester), each on a
// task of its own.
//
// The small state (modes, rollbacks, cue, media key, presets) sits behind one
// mutex held only while it is read or changed, never across a push or a call
// to another service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/camera.h"
#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "platform/http/http.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace key = corvane::protocol::key;

// Background tasks of a handler: run through the exception manager when
// there is one, else on threads of their own; Wait blocks until every task
// started so far has ended (the owner waits before it goes away).
class TaskGroup {
 public:
  explicit TaskGroup(zel::IExceptionManager* exception) : exception_(exception) {}
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  zel::Error Start(std::function<void()> task);
  void Wait();

 private:
  void Done();

  zel::IExceptionManager* exception_;
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
  std::vector<std::thread> own_;
};

// Requests to the selected device's server with the device's token: the Take
// and Cut of the function keys and the T-bar position. The device and its
// token are read from the data center (tags 5001, 5009) by the selected
// serial number when the request starts. The token goes out in
// "Authorization" as stored and never into a log line.
class DeviceRequester {
 public:
  // The log texts of one kind of request.
  struct Texts {
    const char* marshalFailed;  // %v error, %+v body record
    const char* sendFailed;     // %v error
    const char* success;        // %s path, %v body
  };

  DeviceRequester(std::shared_ptr<Common> common, std::chrono::milliseconds timeout);

  // PUT (or `method`) of the JSON `body` to `path` of the selected device.
  // `beforeSend` sees the Performancetime value just before the request goes
  // out. Failures are logged; the error is returned for the caller's tests.
  // The bound of a whole exchange (tests shorten it).
  void SetTimeout(std::chrono::milliseconds timeout) { timeoutMs_.store(timeout.count()); }

  zel::Error Send(const zel::Result<std::string>& body, const std::string& bodyText,
                  const std::string& method, const std::string& path, const Texts& texts,
                  const std::function<void(const std::string&)>& beforeSend = nullptr);

 private:
  zel::Result<std::pair<model::Device, std::string>> getDeviceInfoAndToken();

  std::shared_ptr<Common> common_;
  std::atomic<int64_t> timeoutMs_;
  platform::http::Client client_;
};

class Function final : public KeyHandler {
 public:
  // The time-out of a whole Take or Cut exchange.
  static constexpr std::chrono::seconds kHTTPTimeout{12};

  explicit Function(std::shared_ptr<Common> common);
  ~Function() override;

  // `key` and `operation` of a single-key event (-1 and 0 for a combination).
  void HandleAction(int64_t key, int64_t operation, Action action);
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;

  // Pushes the displays of the function keys of the current mode and of the
  // LCD keys.
  void updateOstrandFuncArea();
  // The LCD label of the key bound to `action`, in `state`.
  zel::Result<std::optional<model::KeyDisplayInfo>> getLCDScreenDisplayInfo(Action action, key::State state);
  zel::Error refreshSingleLCDScreen(Action action, key::State state);

  // Command 1016 (data a model::FuncModeType) and 1098 (media key state).
  zel::Reply setKeyMode(const zel::IMessage& message);
  zel::Reply getMediaState(const zel::IMessage& message);
  // Events 1013 (enter the time-code mode), 1010 (MVR selection changed),
  // 1012 (list of model::PtzPreset), 1014 (time-code setting changed), 1017
  // (media key pressed by the KVM service).
  zel::Reply handleEnterTimeCode(const zel::IMessage& message);
  zel::Reply handleMVRSourceChange(const zel::IMessage& message);
  zel::Reply handlePtzSignalPresetsChanged(const zel::IMessage& message);
  zel::Reply handleTimeCodeSettingChanged(const zel::IMessage& message);
  zel::Reply handleOnOffMedia(const zel::IMessage& message);

  // At run: the media key state from the MVR inputs' signals.
  void initMediaKeyState();
  // At stop: closes the MCU's screen windows 0, 1 and 2.
  zel::Error CloseAllScreen();

  model::FuncModeType CurrentMode() const;
  model::FuncModeType PreMode() const;
  key::State MediaKeyState() const;
  // Waits for the Take and Cut requests under way.
  void WaitRequests() { tasks_.Wait(); }
  // The request path shared with the T-bar.
  DeviceRequester& Requester() { return requester_; }

 private:
  struct Acted {
    Action command = key::InvalidAction;
    std::optional<model::KeyDisplayInfo> display;
  };

  void funcPage();
  void modeChanged();
  std::optional<model::KeyDisplayInfo> funcSave();
  std::optional<model::KeyDisplayInfo> funcDel(int64_t key);
  void cancelFullDelState();
  void funcCtrl(Action action);
  void funcFullDel(int64_t key);
  void funcPtzPresetSave();
  std::optional<model::KeyDisplayInfo> getPageClearDisplay(Action pageAction, Action multiDelete);

  std::vector<model::FuncKey> getFuncKeysByMode(model::FuncModeType mode) const;
  std::optional<model::KeyDisplayInfo> generateFuncKeyDisplayInfo(const model::FuncKey& k);
  void checkPanelLock(const model::Func& func);

  // Feature keys.
  void handleMVRAction();
  void updateMVR(int64_t selection);
  void sendMvrDisplayInfo(key::State state, int64_t selection);
  key::State mvrKeyState() const;
  static std::string getMVRText(int64_t selection);
  key::State calcMediaKeyState(int64_t trigger) const;
  void handleMediaAction();
  zel::Error updateMedia();
  zel::Error sendMediaDisplayInfo(key::State state);
  std::optional<model::KeyDisplayInfo> timeCodeAction(Action action, int64_t key);
  key::State getTimeCodeStatusKeyState() const;
  key::State getTimeCodePutSourceKeyState() const;
  key::State getTimeCodeFPSKeyState() const;
  void takeOrCut(Action action);
  void postKVMState(int64_t selection);

  mutable std::mutex mu_;
  model::FuncModeType currentMode_ = model::LayerMode;
  model::FuncModeType preMode_ = model::LayerMode;
  int keyModeRollbackNum_ = 0;
  key::State cueEditMode_ = key::CuePause;
  key::State mediaKeyState_{0};
  model::PtzPreset ptzPreset_[2];

  DeviceRequester requester_;
  TaskGroup tasks_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
