// The MIDI handler: the console's MIDI section (T-bar, faders, knobs and their
// lights) and the lid.
//
// T-bar readings are mapped through the bar's calibration to a percentage of
// the current stroke and go to the selected device's server (while the
// control client is open) or to the WebSocket clients; the stroke direction
// is sent to the MIDI MCU a second after the bar reaches an end. Faders and
// knobs bound by the control client (command 1032) report as MIDI controls;
// a fader the client set by software (command 1036) stays held until the
// physical fader reaches that position. Closing the lid dims the MIDI lights
// and locks the T-bar; opening it restores both.
//
// Tasks: the direction timer, the T-bar sender and one worker per fader set
// by software. The timer keeps a lock in force: while the service's stop,
// the closed lid or the TBarLock key holds the T-bar it sends that lock's
// enable value, not the stroke direction. A T-bar reading passes the T-bar step (direction, ends,
// duplicates) on the report's delivery, so the direction never lags; only its
// sending is queued, at most 100 readings, the oldest unsent one dropped when
// a silent device holds the queue. Knob steps and binding requests run on
// their own delivery, one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/processor.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/function.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

class MIDI final : public KeyHandler {
 public:
  static constexpr int64_t adcValueMax = 4096;
  static constexpr int64_t stdLevel = 32;
  static constexpr int64_t maxCalibrationTimes = 3;
  static constexpr int64_t toleranceDeFault = 100;
  static constexpr int64_t heightDeFault = 3900;
  static constexpr int64_t lowDeFault = 300;
  static constexpr size_t kTBarQueue = 100;
  // The bar indexes the MIDI MCU can address (one byte).
  static constexpr int64_t maxBarIndex = 255;
  // The time-out of one T-bar request.
  static constexpr std::chrono::seconds stdHTTPTimeout{2};

  explicit MIDI(std::shared_ptr<Common> common);
  ~MIDI() override;
  // Ends the background tasks (at the service's shutdown), so that the
  // runtime's end does not wait for them. A stop leaves them running.
  void Shutdown();

  // Action 5009 (TBarLock) toggles the T-bar lock.
  void HandleAction(int64_t key, Action action) override;

  // The control client is open / an aging test runs (event 1031).
  std::atomic<bool> isOpenTessil{true};
  std::atomic<bool> isAgingTest{false};
  // The T-bar is locked by the TBarLock key.
  bool lockState() const { return lockState_.load(); }

  // Commands 1033, 1036, 1037, 1038, 1032, 1035.
  zel::Reply BarCalibration(const zel::IMessage& message);
  zel::Reply notifyBarPosition(const zel::IMessage& message);
  zel::Reply getTBarPosition(const zel::IMessage& message);
  zel::Reply getTBarTolerance(const zel::IMessage& message);
  zel::Reply bindingMIDI(const zel::IMessage& message);
  zel::Reply getCapState(const zel::IMessage& message);
  // Events 0xF3020000 (bar report), 1004 (after an upgrade), 0xF3010000
  // (knob report), 0xF1001000 (lid report), 1008 (key self-check), 1009
  // (restore the MIDI lights).
  zel::Reply HandleMCUReportBarData(const zel::IMessage& message);
  zel::Reply unlockTBarAfterUpgrade(const zel::IMessage& message);
  zel::Reply KnobChanged(const zel::IMessage& message);
  zel::Reply handleCapEvent(const zel::IMessage& message);
  zel::Reply handleVRQKeySelfCheckStateChanged(const zel::IMessage& message);
  zel::Reply handleRecoveryMidiLight(const zel::IMessage& message);

  // Run steps: the calibration table, then the T-bar's direction.
  void initBarCalibrationParams();
  void initTBar();
  // Sends the T-bar enable value and redraws the TBarLock key.
  zel::Error UpdateTBar(int64_t enable);
  // The service's stop: the T-bar locked with its light off, held so until
  // the TBarLock key, the lid or the end of an upgrade sets it again.
  zel::Error LockAtStop();
  // Applies a lid state: the gate follows it, lights and T-bar with it.
  zel::Error HandleByCapState(model::CapState state);
  zel::Result<corvane::protocol::config::FeatureDeviceConfig> GetFeatureConfig();

  // The T-bar step of one reading of bar `index`: (direction, percent) or
  // the reason it is not sent.
  struct TBarStep {
    uint8_t direction = 0;
    uint32_t percent = 0;
    zel::Error err;
  };
  TBarStep handleTBar(int64_t index, int64_t adc);
  // The map value (0..4096) and percent of a raw reading of bar `index`.
  std::pair<int64_t, double> calculateMapping(int64_t index, int64_t adc);
  uint8_t CurrentDirection() const { return currentDirection_.load(); }
  // Waits until the T-bar readings queued so far are sent (tests, benches).
  void Flush();

 private:
  struct FaderSlot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<model::BarPosition> position;
  };

  // Tasks.
  void timerLoop();
  uint8_t timerEnable() const;
  void armTimer(std::chrono::steady_clock::duration after);
  void consumeBarReport();
  void consumeBarPosition(int64_t index, std::shared_ptr<FaderSlot> slot);
  void sendTBarToDravikByHTTP(uint8_t direction, uint32_t percent);

  // Bars.
  zel::Error lockTBar();
  zel::Error dealFaberBar(int64_t index, int64_t adc);
  void barCurrentLimiting(int64_t index, const model::BarPosition& position);
  zel::Error dealBarCalibration(const model::BarCalibrationInfo& info);
  zel::Error saveMaxAndMin(int64_t id);
  zel::Error saveTolerance(int64_t id);
  zel::Error storeCalibration(int64_t id, const model::BarCalibrationParams& entry, const char* failureLog);
  zel::Error sendMcuBarCalibrationParams(int64_t id);
  std::optional<model::BarCalibrationParams> calibrationOf(int64_t index);

  // Bindings and lights.
  zel::Result<std::vector<model::MIDIBinding>> getBinding();
  zel::Result<std::string> getMIDIUnique(int64_t index, int64_t type);
  zel::Result<int64_t> getMIDIIndex(const std::string& unique, int64_t type);
  zel::Error reportMIDIToTessil(const std::string& unique, int64_t type, int64_t frameValue, float value);
  void knobValueChanged(const model::KnobMCUData& knob);
  model::MidiBindResData midiBinding(const std::vector<model::Attribute>& attributes);
  std::pair<std::vector<model::MIDIBinding>, std::vector<model::MIDIBinding>> reBindMIDILights(
      const std::vector<model::Attribute>& attributes, const std::vector<model::LightXMLInfo>& lights);
  zel::Result<corvane::protocol::config::LightConfig> GetLightXML();
  zel::Result<std::vector<corvane::protocol::config::LightData>> getMIDILightXMLData();
  static std::vector<model::LightXMLInfo> getMIDILightXMLInfo(
      const std::vector<corvane::protocol::config::LightData>& groups);
  zel::Result<model::Light> getMIDIByType(int64_t lightType, int64_t index);
  zel::Result<std::vector<model::Light>> GetLightToDb(const model::LightReq& req);
  zel::Error refreshMIDILights(std::vector<model::MIDIBinding> bindings);
  void BatchControlMIDILights(int64_t brightness);
  zel::Error recoveryMidiLights();

  bool Gated(const char* logText);

  std::atomic<bool> stopping_{false};
  TaskGroup tasks_;
  DeviceRequester clientTBar_;

  // The direction timer: expires once per arming.
  std::mutex timerMu_;
  std::condition_variable timerCv_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;

  std::atomic<int64_t> lastAdcValue_{1000};
  std::atomic<bool> lockState_{false};
  std::atomic<bool> stopLocked_{false};  // locked by the service's stop
  std::atomic<uint8_t> currentDirection_{static_cast<uint8_t>(model::TBarDirectionUp)};
  std::mutex tbarStepMu_;  // one T-bar step at a time (reports and command 1037)

  std::mutex queueMu_;
  std::condition_variable queueCv_;
  std::deque<model::TBarReportData> barHandleChan_;
  bool sending_ = false;

  std::mutex lastBarLock_;
  uint32_t lastSeq_ = 0;

  std::mutex knobMu_;  // one knob step at a time, in order
  int64_t preKnobTime_ = 0;

  model::FaBarTakeOverInfoSafeMap faBarInfoSafeMap_;
  std::mutex barLock_;
  std::map<int64_t, std::shared_ptr<FaderSlot>> barPositionDataChanMap_;
  std::shared_mutex barTakeOverLock_;

  std::mutex calMu_;  // the calibration samples and table
  std::vector<int64_t> barHList_, barLList_;
  int64_t calibrationTime_ = 0;
  std::map<int64_t, model::BarCalibrationParams> barCalibrationParamsMap_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
