// The input service's logic apart from the desktop: HID reports from hook
// events, the send queue, the key-blocking decision, the shortcut test and
// the disable-key combinations.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mirelk/common/config/config.h"
#include "mirelk/common/protocol/protocol.h"
#include "platform/input/input.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace mirelk::servicehandler::service::internal {

inline constexpr size_t MaxPoolLimitCount = 80;

// The frames waiting for the consumer, in order; a full queue drops.
class SendPool {
 public:
  explicit SendPool(zel::LoggerPtr logger, size_t capacity = MaxPoolLimitCount)
      : logger_(std::move(logger)), capacity_(capacity) {}
  // Never waits: false (and "sendMessagePool is full, drop message" at error
  // level) when `capacity` frames are waiting.
  bool Push(std::string frame);
  // The next frame, waiting for it; empty once closed.
  std::optional<std::string> Pop();
  void Close();
  size_t Size() const;

 private:
  zel::LoggerPtr logger_;
  size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> frames_;
  bool closed_ = false;
};

// One key combination to block: alternatives resolved to physical keys.
using Combination = std::vector<config::SubKey>;

// The combinations of the disable-key file: each DisableKey's key names
// resolved in `Keys` (without regard to case), then one combination per
// choice of one SubKey from each key, the last key changing fastest.
// "getKeyByName failed: <name> ,plese check your disableKey xml config " for
// a name that no Key has.
zel::Result<std::vector<Combination>> BuildCombinations(const config::DisableKeyConfig& cfg);

// The encoded frame of a report (tag, the agents' header code).
std::string EncodeReport(uint32_t tag, const zel::json::Value& report);

// What the capture needs of the configuration.
struct Settings {
  config::Layout screenLayout;               // of the main screen (Type 0, Index 0)
  int64_t mvrX = 0;                          // the main screen's MVR resolution x
  std::vector<config::ShortCutKey> shortcuts;
  bool keyTrace = false;                     // log the held key codes
};

class Capture {
 public:
  // `keyDown` answers whether a key is down now (the system's key state);
  // `startProgram` sends the daemon a start request for a program index.
  Capture(Settings settings, zel::LoggerPtr logger, SendPool& pool, std::function<bool(uint32_t)> keyDown,
          std::function<void(int64_t)> startProgram);

  void SetCombinations(std::vector<Combination> combos) { combos_ = std::move(combos); }
  const std::vector<Combination>& Combinations() const { return combos_; }

  // A keyboard event: builds and queues its report, runs the shortcut test,
  // and answers whether the key is swallowed (1) or passes (0).
  int OnKey(const platform::input::KeyEvent& e);
  // The report of a key event, updating the held keys (no queueing).
  protocol::KVMKeyboardControl KeyboardReport(uint32_t message, uint32_t vk);
  // A mouse event: builds and queues its report.
  void OnMouse(const platform::input::MouseEvent& e);
  protocol::MouseControl MouseReport(const platform::input::MouseEvent& e);

  // The decision for a key with virtual-key code `vk`.
  bool Swallow(uint32_t vk);
  // Whether every key is swallowed now (MVR shown and the pointer over it).
  bool SwallowAll() const;

  // The shortcut test with the held codes; the start request of the first
  // match is sent.
  void InvokeByShortCutKeys(const std::vector<int64_t>& held);

  // The display went away while keys or a button were held: their releases
  // will never come. The keys are forgotten (keyboard thread) and the button
  // is let go (mouse thread), each with one report that releases them at the
  // main program's end too; nothing is sent when nothing was held.
  void ReleaseKeys();
  void ReleaseButtons();

  void SetMVRState(int64_t state) { mvrState_ = state; }
  int64_t MVRState() const { return mvrState_; }
  int64_t PosX() const { return posX_; }

 private:
  bool IsDisableKeys(uint32_t vk);

  Settings settings_;
  zel::LoggerPtr logger_;
  SendPool& pool_;
  std::function<bool(uint32_t)> keyDown_;
  std::function<void(int64_t)> startProgram_;
  std::vector<Combination> combos_;

  // Keyboard thread.
  std::map<int64_t, platform::input::KeyEvent> pressKeyMap_;
  int64_t latestNormalPressKey_ = 0;
  // Mouse thread.
  uint8_t lastUSBMouseKeyState_ = 0;
  int32_t posY_ = 0;
  // Read across threads.
  std::atomic<int64_t> posX_{0};
  std::atomic<int64_t> mvrState_{0};
};

// Keeps the keyboard grab in step with the decision to swallow every key.
// When the grab fails (another client holds the keyboard: a menu, a screen
// lock) it is tried again after a back-off, from kFirstRetry doubling up to
// kLastRetry, and "disable all keys: ..." is logged once for the whole run of
// failures rather than at every attempt.
class KeyboardGrab {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFirstRetry = std::chrono::milliseconds(250);
  static constexpr Clock::duration kLastRetry = std::chrono::seconds(4);

  explicit KeyboardGrab(zel::LoggerPtr logger) : logger_(std::move(logger)) {}

  // `want`: every key is to be swallowed now; `take` takes (true) or gives
  // back (false) the whole keyboard. Takes or gives it back when that is due
  // and, after a failed grab, not before the retry time. Answers when the
  // grab is to be tried again; none when nothing waits.
  std::optional<Clock::time_point> Update(bool want, Clock::time_point now,
                                          const std::function<zel::Error(bool)>& take);
  // A new display connection: nothing is held, nothing is failing.
  void Reset();
  bool Held() const { return held_; }

 private:
  zel::LoggerPtr logger_;
  bool held_ = false;
  bool failing_ = false;
  Clock::duration backoff_{};
  Clock::time_point retryAt_{};
};

}  // namespace mirelk::servicehandler::service::internal
