// The key trigger component: key-state reports in, key events out.
//
// Times are milliseconds of the injected clock's monotonic time, so a change
// of the PC's date and time neither fakes long presses nor loses short ones.
// Reports are handled one at a time (their own lock); the tick task and the
// report handler share the held-key map under the keypad's lock.
//
// Tests drive it without a runtime:
//   auto clock = std::make_shared<platform::clock::ManualClock>();
//   Manager m(clock);
//   m.EventDispatcher.Set(&recorder);  m.DataCenter.Set(&dc);
//   m.LoadConfig();
//   m.HandlePressKeyEvent(*event);     // a 0x60000 event
//   clock->Advance(50ms); m.CheckPressKeyState();   // one tick
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "platform/clock/clock.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager {

struct PressKeyTime {
  int64_t pressTime = 0;
  int64_t upTime = 0;  // 0 until the release
};

struct PressKeyAttribute {
  PressKeyTime pressKeyTime;
  bool isReport = false;  // a long click or a repeat of this hold was reported
};

struct LastPressKeyRecord {
  bool valid = false;  // a key has been released since the start
  int64_t pressKey = 0;
  PressKeyTime time;
};

struct PressKeyConfig {
  int64_t keyNumber = 0;
  int64_t customizePressKeyExecuteTime = 0;  // tick period, ms
  int64_t reportDuration = 0;                // repeat interval, ms
  int64_t totalTime = 0;                     // repeat counter, ms
};

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  explicit Manager(std::shared_ptr<platform::clock::IClock> clock = platform::clock::RealClock());
  // Ends the tick task and waits for it.
  ~Manager() override;

  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  // The own name when the object was made outside a runtime (tests).
  void SetObjectName(std::string name) { objectName_ = std::move(name); }

  // Reads tag 20002 and builds the key tables (run does this).
  void LoadConfig();
  // Event 0x60000.
  zel::Reply HandlePressKeyEvent(const zel::IMessage& message);
  // One tick of the tick task.
  void CheckPressKeyState();

  // For tests.
  PressKeyConfig Config() const;
  size_t HeldKeys() const;

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnReady() override;

 private:
  zel::Error Run();
  void ExecuteKeyQueueCheckTask(std::stop_token stop);
  int64_t NowMs() const;
  std::string SelfName() const;

  void ParsePressKey(const std::vector<int>& bits, int64_t now);
  void CheckPressKeyAction(int64_t key, int64_t state, int64_t now);
  void CalcSinglePressKeyType(int64_t key, int64_t now);
  void CheckCombinationPressKey();
  void HandleCustomizeKey(int64_t key);
  void ReportKeyEvent(int64_t type, const std::vector<int64_t>& keys);
  void HandleSpecialFunction(const std::vector<int>& bits);
  int64_t LongPressTime(int64_t key) const;
  void Post(uint32_t code, zel::Any data);

  std::shared_ptr<platform::clock::IClock> clock_;
  zel::LoggerPtr logger_;
  std::string objectName_;

  // Written by LoadConfig before the tick task starts and before the event
  // is registered; read afterwards.
  PressKeyConfig config_;
  std::map<int64_t, std::vector<int64_t>> specialFunctionMap_;
  std::map<int64_t, int64_t> keyLongPressTimeMap_;

  std::mutex reportMu_;  // one report at a time
  std::vector<int64_t> pressKeyState_;
  LastPressKeyRecord lastPressKeyRecord_;

  mutable std::shared_mutex keypadMu_;  // guards pressKeyMap_ and its records
  std::map<int64_t, PressKeyAttribute> pressKeyMap_;

  std::stop_source stop_;
  std::mutex taskMu_;
  std::condition_variable taskDone_;
  bool taskRunning_ = false;
};

}  // namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager
