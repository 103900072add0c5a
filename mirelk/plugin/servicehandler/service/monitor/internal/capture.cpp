#include "mirelk/plugin/servicehandler/service/monitor/internal/capture.h"

#include <algorithm>
#include <cctype>

#include "corvane/common/protocol/uniform/frame.h"
#include "mirelk/common/keytag/keytag.h"
#include "zel/json.h"

namespace mirelk::servicehandler::service::internal {

namespace uniform = corvane::protocol::uniform;
using platform::input::KeyEvent;
using platform::input::MouseEvent;

bool SendPool::Push(std::string frame) {
  {
    std::lock_guard lock(mu_);
    if (frames_.size() < capacity_ && !closed_) {
      frames_.push_back(std::move(frame));
      cv_.notify_one();
      return true;
    }
  }
  logger_->Error("sendMessagePool is full, drop message");
  return false;
}

std::optional<std::string> SendPool::Pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_ || !frames_.empty(); });
  if (frames_.empty()) return std::nullopt;
  std::string f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

void SendPool::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

size_t SendPool::Size() const {
  std::lock_guard lock(mu_);
  return frames_.size();
}

namespace {

bool EqualFold(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

zel::Result<std::vector<Combination>> BuildCombinations(const config::DisableKeyConfig& cfg) {
  std::vector<Combination> out;
  for (const auto& dk : cfg.Device.DisableKeys) {
    std::vector<const config::Key*> keys;
    for (const auto& name : dk.Keys) {
      const config::Key* found = nullptr;
      for (const auto& k : cfg.Device.Keys) {
        if (EqualFold(k.Name, name)) {
          found = &k;
          break;
        }
      }
      if (found == nullptr) {
        return zel::Errorf("getKeyByName failed: %s ,plese check your disableKey xml config ", name);
      }
      keys.push_back(found);
    }
    if (keys.empty()) continue;
    bool empty = false;
    for (const auto* k : keys) empty = empty || k->SubKeys.empty();
    if (empty) continue;
    // An odometer over the keys' sub-keys, the last key fastest.
    std::vector<size_t> at(keys.size(), 0);
    bool wrapped = false;
    while (!wrapped) {
      Combination c;
      for (size_t i = 0; i < keys.size(); ++i) c.push_back(keys[i]->SubKeys[at[i]]);
      out.push_back(std::move(c));
      wrapped = true;
      for (size_t i = keys.size(); wrapped && i > 0; --i) {
        if (++at[i - 1] < keys[i - 1]->SubKeys.size()) {
          wrapped = false;
        } else {
          at[i - 1] = 0;
        }
      }
    }
  }
  return out;
}

std::string EncodeReport(uint32_t tag, const zel::json::Value& report) {
  corvane::protocol::model::DataChangeWarp msg;
  msg.Tag = tag;
  msg.Data = report;
  auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
  if (!frame.ok()) return {};
  return std::string(frame->begin(), frame->end());
}

Capture::Capture(Settings settings, zel::LoggerPtr logger, SendPool& pool, std::function<bool(uint32_t)> keyDown,
                 std::function<void(int64_t)> startProgram)
    : settings_(std::move(settings)),
      logger_(std::move(logger)),
      pool_(pool),
      keyDown_(std::move(keyDown)),
      startProgram_(std::move(startProgram)) {}

protocol::KVMKeyboardControl Capture::KeyboardReport(uint32_t message, uint32_t vkCode) {
  using platform::input::WM_KEYDOWN;
  using platform::input::WM_SYSKEYDOWN;
  const int64_t v = vkCode;
  const bool trace = settings_.keyTrace;
  protocol::KVMKeyboardControl report;
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    if (!keytag::CheckModifyASCIIKey(v)) latestNormalPressKey_ = v;
    KeyEvent e;
    e.message = message;
    e.vkCode = vkCode;
    pressKeyMap_[v] = e;
    std::vector<int64_t> held;
    for (const auto& [code, ev] : pressKeyMap_) held.push_back(code);
    if (trace) logger_->Debug("press keys arr is %+v", held);
    if (held.size() == 1) {
      if (trace) logger_->Debug("press single key %+v", v);
      if (keytag::CheckModifyASCIIKey(v)) {
        report.ModifierKeys = keytag::ModifyCode(v);
      } else {
        report.Keys[0] = keytag::USBCodeOf(v);
      }
    } else {
      bool normal = false;
      for (int64_t code : held) {
        if (keytag::CheckModifyASCIIKey(code)) {
          if (trace) logger_->Debug("press modify key %+v", code);
          report.ModifierKeys |= keytag::ModifyCode(code);
        } else {
          normal = true;
        }
      }
      if (trace) logger_->Info("press multi key %+v", held);
      InvokeByShortCutKeys(held);
      if (normal) {
        if (trace) logger_->Info("press multi normal key ,will send single key %+v", latestNormalPressKey_);
        report.Keys[0] = keytag::USBCodeOf(latestNormalPressKey_);
      }
    }
  } else if (message == platform::input::WM_KEYUP || message == platform::input::WM_SYSKEYUP) {
    pressKeyMap_.erase(v);
  }
  if (trace) logger_->Debug("press keys is %+v", report);
  return report;
}

int Capture::OnKey(const KeyEvent& e) {
  pool_.Push(EncodeReport(protocol::TagKeyboardReport, zel::json::ToValue(KeyboardReport(e.message, e.vkCode))));
  return Swallow(e.vkCode) ? 1 : 0;
}

protocol::MouseControl Capture::MouseReport(const MouseEvent& e) {
  using namespace platform::input;
  const int32_t x = std::max(e.x, 0);
  const int32_t y = std::max(e.y, 0);
  posX_ = x;
  posY_ = y;
  protocol::MouseControl report;
  report.X = static_cast<int16_t>(x);
  report.Y = static_cast<int16_t>(y);
  logger_->Debug("data is %+v ", report);
  switch (e.message) {
    case WM_LBUTTONDOWN: lastUSBMouseKeyState_ = protocol::USBLeftMousePressDown; report.KeyState = lastUSBMouseKeyState_; break;
    case WM_RBUTTONDOWN: lastUSBMouseKeyState_ = protocol::USBRightMousePressDown; report.KeyState = lastUSBMouseKeyState_; break;
    case WM_MBUTTONDOWN: lastUSBMouseKeyState_ = protocol::USBMiddleMousePressDown; report.KeyState = lastUSBMouseKeyState_; break;
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: lastUSBMouseKeyState_ = protocol::USBMousePressUp; break;
    case WM_MOUSEMOVE: report.KeyState = lastUSBMouseKeyState_; break;
    default: break;
  }
  if (e.message == WM_MOUSEWHEEL) {
    if (e.mouseData == kWheelUp) report.Wheel = protocol::USBMouseWheelUp;
    if (e.mouseData == kWheelDown) report.Wheel = protocol::USBMouseWheelDown;
  }
  logger_->Debug("Received %+v, data is %+v \n", e.message, report);
  return report;
}

void Capture::OnMouse(const MouseEvent& e) {
  pool_.Push(EncodeReport(protocol::TagMouseReport, zel::json::ToValue(MouseReport(e))));
}

bool Capture::SwallowAll() const {
  if (mvrState_ != 1) return false;
  return settings_.mvrX == 0 || posX_ >= settings_.mvrX;
}

bool Capture::Swallow(uint32_t vk) {
  if (mvrState_ == 1) {
    logger_->Debug("s.posX: %+v, s.mainScreenConfig.MVR.Resolution.X: %+v", posX_.load(), settings_.mvrX);
    if (settings_.mvrX == 0) {
      logger_->Debug("main screen all open window, disable all keys");
      return true;
    }
    if (posX_ >= settings_.mvrX) {
      logger_->Debug("current screen in main screen right, disable all keys");
      return true;
    }
    logger_->Debug("current screen in main screen left, disable keys by config");
  } else {
    logger_->Debug("mvr is disable, disable keys by config");
  }
  return IsDisableKeys(vk);
}

bool Capture::IsDisableKeys(uint32_t vk) {
  for (const auto& combo : combos_) {
    const bool candidate = std::any_of(combo.begin(), combo.end(), [&](const auto& k) { return k.VKCode == vk; });
    if (!candidate) continue;
    if (combo.size() == 1) {
      if (settings_.keyTrace) logger_->Info("disable single key %v", combo[0].Name);
      return true;
    }
    const bool all = std::all_of(combo.begin(), combo.end(), [&](const auto& k) {
      return k.VKCode == vk || (keyDown_ && keyDown_(static_cast<uint32_t>(k.VKCode)));
    });
    if (all) {
      if (settings_.keyTrace) logger_->Info("disable hotkey: %+v", combo);
      return true;
    }
  }
  return false;
}

void Capture::InvokeByShortCutKeys(const std::vector<int64_t>& held) {
  std::vector<int64_t> sorted = held;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& sc : settings_.shortcuts) {
    if (sc.Codes.size() != sorted.size() || !std::equal(sorted.begin(), sorted.end(), sc.Codes.begin())) continue;
    if (settings_.keyTrace) {
      logger_->Info("press keyCodes is %+v, shortCutKeys is %+v", held, sc.Codes);
      logger_->Info("shortCutKeys is %+v", sc);
    }
    if (startProgram_) startProgram_(sc.AppIndex);
    return;
  }
}

void Capture::ReleaseKeys() {
  if (pressKeyMap_.empty()) return;
  pressKeyMap_.clear();
  pool_.Push(EncodeReport(protocol::TagKeyboardReport, zel::json::ToValue(protocol::KVMKeyboardControl{})));
}

void Capture::ReleaseButtons() {
  if (lastUSBMouseKeyState_ == protocol::USBMousePressUp) return;
  lastUSBMouseKeyState_ = protocol::USBMousePressUp;
  protocol::MouseControl report;
  report.X = static_cast<int16_t>(posX_.load());
  report.Y = static_cast<int16_t>(posY_);
  pool_.Push(EncodeReport(protocol::TagMouseReport, zel::json::ToValue(report)));
}

std::optional<KeyboardGrab::Clock::time_point> KeyboardGrab::Update(bool want, Clock::time_point now,
                                                                     const std::function<zel::Error(bool)>& take) {
  if (!want) {
    // Giving the keyboard back ends a run of failures too.
    if (held_) (void)take(false);
    held_ = false;
    failing_ = false;
    return std::nullopt;
  }
  if (held_) return std::nullopt;
  if (failing_ && now < retryAt_) return retryAt_;
  zel::Error err = take(true);
  if (!err) {
    held_ = true;
    failing_ = false;
    return std::nullopt;
  }
  if (!failing_) {
    logger_->Error("disable all keys: %v", err);
    failing_ = true;
    backoff_ = kFirstRetry;
  } else {
    backoff_ = std::min<Clock::duration>(backoff_ * 2, kLastRetry);
  }
  retryAt_ = now + backoff_;
  return retryAt_;
}

void KeyboardGrab::Reset() {
  held_ = false;
  failing_ = false;
}

}  // namespace mirelk::servicehandler::service::internal
