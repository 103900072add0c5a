#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/internal/manager/manager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/common/util/sliceutil/sliceutil.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/api/trigger.h"
#include "zel/format.h"
#include "zel/object_manager.h"

namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace tag = corvane::datacenter::api::tag;

namespace {

constexpr int64_t kDefaultLongPressTime = model::LongPressTime;

// The special functions and the event each asks for.
uint32_t SpecialFunctionEvent(int64_t value) {
  switch (value) {
    case 1:
      return api::EventOpenTaskmgr;
    case 2:
      return api::EventOpenVRQTool;
    case 3:
      return api::EventOpenExplorer;
    default:
      return 0;
  }
}

}  // namespace

Manager::Manager(std::shared_ptr<platform::clock::IClock> clock)
    : clock_(std::move(clock)), logger_(zel::GetDefaultLogger()) {}

Manager::~Manager() {
  stop_.request_stop();
  // The tick task ends at its next wait; a task the runtime never ran does
  // not hold the object up for long.
  std::unique_lock lock(taskMu_);
  if (!taskDone_.wait_for(lock, std::chrono::seconds(5), [this] { return !taskRunning_; })) {
    logger_->Error("key trigger: the tick task did not end");
  }
}

int64_t Manager::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now().time_since_epoch())
      .count();
}

std::string Manager::SelfName() const { return ObjName().empty() ? objectName_ : ObjName(); }

PressKeyConfig Manager::Config() const { return config_; }

size_t Manager::HeldKeys() const {
  std::shared_lock lock(keypadMu_);
  return pressKeyMap_.size();
}

zel::Reply Manager::SystemMessage(const zel::IMessage& message) {
  switch (message.GetCode()) {
    case zel::kSystemReady:
      return zel::NoReply(OnReady());
    case zel::kSystemRun:
      return zel::NoReply(Run());
    default:
      return zel::NoReply();
  }
}

zel::Error Manager::OnReady() {
  zel::LoggerPtr logger = zel::GetDefaultLogger();
  if (!logger) return zel::Error("get default logger failed");
  logger_ = std::move(logger);
  ClearHandlers();
  HandleEvent(api::EventKeyStates, &Manager::HandlePressKeyEvent);
  return {};
}

zel::Error Manager::Run() {
  LoadConfig();
  const std::string name = SelfName();
  if (name.empty()) return zel::Error("get object name failed: object has no name");
  if (!EventDispatcher) return zel::Error("no event dispatcher");
  if (zel::Error err = EventDispatcher->RegisterHandler(api::EventKeyStates, name)) return err;
  if (!Exception) return zel::Error("no exception manager");
  {
    std::lock_guard lock(taskMu_);
    taskRunning_ = true;
  }
  zel::Error err = Exception->StartTask([this, token = stop_.get_token()] {
    ExecuteKeyQueueCheckTask(token);
    std::lock_guard lock(taskMu_);
    taskRunning_ = false;
    taskDone_.notify_all();
  });
  if (err) {
    std::lock_guard lock(taskMu_);
    taskRunning_ = false;
    taskDone_.notify_all();
  }
  return err;
}

void Manager::LoadConfig() {
  config_ = PressKeyConfig{};
  specialFunctionMap_.clear();
  keyLongPressTimeMap_.clear();
  const config::KeyConfig* cfg = nullptr;
  zel::Result<zel::Any> data = DataCenter ? DataCenter->GetData(tag::DataCenterKeyManagerXMLConfig)
                                          : zel::Result<zel::Any>(zel::Error("no data center"));
  if (!data.ok()) {
    logger_->Error("init parseconfig error %v", data.error());
  } else if ((cfg = zel::AnyCast<config::KeyConfig>(*data)) == nullptr) {
    logger_->Error("init parseconfig error ");
  }
  if (cfg != nullptr) {
    const config::Keyboard& kb = cfg->Device.Keyboard;
    // A negative key count classifies no key (it would size the table below zero).
    config_.keyNumber = std::max<int64_t>(kb.KeyNumber, 0);
    config_.customizePressKeyExecuteTime = kb.PressKeyExcuseTime;
    config_.reportDuration = kb.ReportDuration;
    for (const config::KeyCommon* group :
         {&kb.Device, &kb.Screen, &kb.Layer, &kb.Input, &kb.Preset, &kb.Function}) {
      for (const config::Button& b : group->Buttons) keyLongPressTimeMap_[b.ECKey] = b.LongPressTime;
    }
    for (const config::SpecialFunction& sf : kb.Door.SpecialFunctions) {
      std::vector<int64_t> keys;
      for (const config::KeyEvent& k : sf.Keys) keys.push_back(k.Key);
      std::sort(keys.begin(), keys.end());
      logger_->Info("special function %d keys: %v", sf.Value, keys);
      specialFunctionMap_[sf.Value] = std::move(keys);
    }
    logger_->Info("key trigger config: keyNumber %d, tick %d ms, repeat %d ms",
                  config_.keyNumber, config_.customizePressKeyExecuteTime, config_.reportDuration);
  }
  std::lock_guard report(reportMu_);
  pressKeyState_.assign(static_cast<size_t>(config_.keyNumber), model::PressKeyUp);
  lastPressKeyRecord_ = {};
  std::unique_lock lock(keypadMu_);
  pressKeyMap_.clear();
}

int64_t Manager::LongPressTime(int64_t key) const {
  auto it = keyLongPressTimeMap_.find(key);
  return it == keyLongPressTimeMap_.end() ? kDefaultLongPressTime : it->second;
}

void Manager::Post(uint32_t code, zel::Any data) {
  if (!EventDispatcher) return;
  zel::Error err = EventDispatcher->PostEvent(EventDispatcher->AllocEvent(code, std::move(data), SelfName()));
  if (!err) return;
  if (code == api::EventKeyEvents) {
    logger_->Error("post %d failed，err is %v", code, err);
  } else {
    logger_->Error("open %v  failed，err is %v", code, err);
  }
}

zel::Reply Manager::HandlePressKeyEvent(const zel::IMessage& message) {
  const auto* frame = zel::AnyCast<corvane::protocol::udp::Frame>(message.GetData());
  if (frame == nullptr || frame->RequestBody.empty()) return zel::NoReply();
  const std::vector<int> bits = corvane::util::sliceutil::Bytes2Bits(frame->RequestBody[0].Data);
  std::lock_guard report(reportMu_);
  ParsePressKey(bits, NowMs());
  HandleSpecialFunction(bits);
  return zel::NoReply();
}

void Manager::ParsePressKey(const std::vector<int>& bits, int64_t now) {
  const auto limit = std::min<size_t>(bits.size(), pressKeyState_.size());
  for (size_t i = 0; i < limit; ++i) {
    const auto k = static_cast<int64_t>(i);
    const int64_t oldState = pressKeyState_[i];
    const int64_t newState = bits[i];
    if (oldState == model::PressKeyUp && newState == model::PressKeyDown) {
      std::unique_lock lock(keypadMu_);
      pressKeyMap_[k].pressKeyTime.pressTime = now;
    } else if (oldState == model::PressKeyDown && newState == model::PressKeyUp) {
      std::unique_lock lock(keypadMu_);
      if (auto it = pressKeyMap_.find(k); it != pressKeyMap_.end()) it->second.pressKeyTime.upTime = now;
    } else {
      continue;
    }
    logger_->Info("parsePressKey--%v---curKeyState--%v---oldKeyState---%v", k, newState, oldState);
    pressKeyState_[i] = newState;
    CheckPressKeyAction(k, newState, now);
  }
}

void Manager::CheckPressKeyAction(int64_t key, int64_t state, int64_t now) {
  if (state == model::PressKeyDown) {
    ReportKeyEvent(model::PressClick, {key});
    ReportKeyEvent(model::SingleClick, {key});
  }
  size_t held = 0;
  {
    std::shared_lock lock(keypadMu_);
    held = pressKeyMap_.size();
  }
  if (held == 1) {
    CalcSinglePressKeyType(key, now);
  } else if (held >= 2) {
    CheckCombinationPressKey();
  }
  if (state == model::PressKeyUp) {
    std::unique_lock lock(keypadMu_);
    auto it = pressKeyMap_.find(key);
    if (it == pressKeyMap_.end()) {
      lock.unlock();
      logger_->Error("current key has deleted,key value is %v", key);
    } else {
      lastPressKeyRecord_ = {true, key, it->second.pressKeyTime};
      pressKeyMap_.erase(it);
      lock.unlock();
    }
    ReportKeyEvent(model::UpClick, {key});
  }
}

void Manager::CalcSinglePressKeyType(int64_t key, int64_t now) {
  const bool released = pressKeyState_[static_cast<size_t>(key)] == model::PressKeyUp;
  PressKeyAttribute attr;
  bool found = false;
  {
    std::shared_lock lock(keypadMu_);
    if (auto it = pressKeyMap_.find(key); it != pressKeyMap_.end()) {
      attr = it->second;
      found = true;
    }
  }
  int64_t held = 0;
  if (found) {
    held = released ? attr.pressKeyTime.upTime - attr.pressKeyTime.pressTime
                    : now - attr.pressKeyTime.pressTime;
  }
  // Double click: this key was released last and pressed again soon after.
  if (found && lastPressKeyRecord_.valid && lastPressKeyRecord_.pressKey == key &&
      attr.pressKeyTime.pressTime - lastPressKeyRecord_.time.pressTime <= model::DoubleClickTime) {
    if (!released) ReportKeyEvent(model::DoubleClick, {key});
    return;
  }
  const int64_t longTime = LongPressTime(key);
  if (released && held > 0 && held <= longTime) {
    ReportKeyEvent(model::ShortClick, {key});
    return;
  }
  if (held > longTime && !attr.isReport) ReportKeyEvent(model::LongClick, {key});
}

void Manager::CheckCombinationPressKey() {
  std::vector<std::pair<int64_t, int64_t>> byTime;  // press time, key
  {
    std::shared_lock lock(keypadMu_);
    for (const auto& [k, a] : pressKeyMap_) byTime.emplace_back(a.pressKeyTime.pressTime, k);
  }
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int64_t> keys;
  for (const auto& [t, k] : byTime) keys.push_back(k);
  logger_->Info("checkCombinationPressKey--keys--%+v", keys);
  if (!keys.empty()) ReportKeyEvent(model::ComposeClick, keys);
}

void Manager::ReportKeyEvent(int64_t type, const std::vector<int64_t>& keys) {
  std::vector<model::KeyEvent> events;
  if (keys.size() == 1) {
    events.push_back({keys[0], type});
  } else {
    for (int64_t k : keys) {
      const bool pressed = k >= 0 && static_cast<size_t>(k) < pressKeyState_.size() &&
                           pressKeyState_[static_cast<size_t>(k)] == model::PressKeyDown;
      events.push_back({k, pressed ? model::SingleClick : model::UpClick});
    }
  }
  Post(api::EventKeyEvents, zel::Any(std::move(events)));
}

void Manager::HandleSpecialFunction(const std::vector<int>& bits) {
  std::vector<int64_t> codes;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == model::PressKeyDown) codes.push_back(static_cast<int64_t>(i));
  }
  logger_->Info("pressKeyscodes is  %+v", codes);
  for (const auto& [value, keys] : specialFunctionMap_) {
    // A function without keys is no combination: it would match every
    // report in which nothing is pressed.
    if (keys.empty() || keys != codes) continue;
    const uint32_t event = SpecialFunctionEvent(value);
    if (event == 0) continue;
    logger_->Info("special function %d matched, pressKeyscodes is %+v", value, codes);
    Post(event, zel::Any());
  }
}

void Manager::CheckPressKeyState() {
  struct Due {
    int64_t keyType;
    int64_t keyValue;
  };
  std::vector<Due> due;
  const int64_t now = NowMs();
  {
    std::shared_lock lock(keypadMu_);
    for (const auto& [k, a] : pressKeyMap_) {
      const int64_t held = now - a.pressKeyTime.pressTime;
      const int64_t longTime = LongPressTime(k);
      if ((k == api::RepeatKeyA || k == api::RepeatKeyB) && held > api::RepeatAfterMs) {
        due.push_back({api::RepeatAfterMs, k});
      } else if (held > longTime && !a.isReport) {
        due.push_back({longTime, k});
      }
    }
  }
  for (const Due& d : due) {
    if (d.keyType == api::RepeatAfterMs) {
      HandleCustomizeKey(d.keyValue);
      continue;
    }
    ReportKeyEvent(model::LongClick, {d.keyValue});
    std::unique_lock lock(keypadMu_);
    if (auto it = pressKeyMap_.find(d.keyValue); it != pressKeyMap_.end()) it->second.isReport = true;
  }
}

void Manager::HandleCustomizeKey(int64_t key) {
  if (config_.totalTime == 0 || config_.totalTime >= config_.reportDuration) {
    ReportKeyEvent(model::Pressing, {key});
    {
      std::unique_lock lock(keypadMu_);
      if (auto it = pressKeyMap_.find(key); it != pressKeyMap_.end()) it->second.isReport = true;
    }
    config_.totalTime = 0;
  }
  config_.totalTime += config_.customizePressKeyExecuteTime;
}

void Manager::ExecuteKeyQueueCheckTask(std::stop_token stop) {
  const int64_t period = config_.customizePressKeyExecuteTime;
  if (period <= 0) {
    logger_->Error("executeKeyQueueCheckTask err is %v",
                   zel::Errorf("non-positive interval for NewTicker: %d", period));
    return;
  }
  platform::clock::Ticker ticker(clock_, std::chrono::milliseconds(period));
  while (ticker.Wait(stop)) CheckPressKeyState();
}

}  // namespace corvane::servicehandler::trellum::keyboard::trigger::internal::manager
