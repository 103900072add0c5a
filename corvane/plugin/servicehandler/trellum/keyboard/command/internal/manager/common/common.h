// Common: the one record every key handler of the keyboard command service
// shares: the collaborators, the key configuration and bindings (Key), the
// page indexes (Page), the selected device (Mixed), the armed modifier
// actions of the function keys, the panel gate, and the operations that keep
// the key displays in step (pushes, paging, display rules, text cuts).
//
// Common keeps no display state: every push is computed from the bindings and
// the selected device's data at the time of the call. Its flags, armed
// actions and gate fields are atomics, written and read by the key-event
// task, the data-change task and the handlers' message tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/component.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/key.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/mixed.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/page.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace key = corvane::protocol::key;

inline constexpr uint32_t PushTrellumCommand = 0x101307;
inline constexpr uint32_t PushKeyDisplays = 0x101301;
inline constexpr uint32_t PushLanguageMode = 0x101339;
inline constexpr int64_t PageUp = 0;
inline constexpr int64_t PageDown = 1;

// The panel gate: no key is handled while the panel is locked, the key
// self-check runs or the lid is closed.
struct KeyEventState {
  std::atomic<bool> PanelLocked{false};
  std::atomic<int64_t> CapState{static_cast<int64_t>(model::CapOpen)};
  std::atomic<int64_t> KeySelfCheckState{static_cast<int64_t>(model::KeySelfCheckExit)};

  bool IsSupportTrigger() const;
  // "{PanelLocked:false CapState:1 KeySelfCheckState:0}"
  std::string Text() const;
};

// An armed modifier action (0 when not armed).
class ArmedAction {
 public:
  Action Get() const { return static_cast<Action>(v_.load()); }
  void Set(Action a) { v_.store(static_cast<int64_t>(a)); }

 private:
  std::atomic<int64_t> v_{0};
};

class Common {
 public:
  explicit Common(CommonComponent c);

  const CommonComponent& Collaborators() const { return c_; }
  const zel::LoggerPtr& Logger() const { return c_.Logger; }

  Key key;
  Page page;
  Mixed mixed;
  ArmedAction CtrlKeyAction, DelKeyAction, FullDelKeyAction, SaveKeyAction, PtzPresetSaveKeyAction;
  std::atomic<bool> CapSupport{false};
  std::atomic<bool> SupportTimeCode{false};
  KeyEventState keyEventState;
  const bool HasPageUpKey;

  // ---- messages and pushes
  static zel::MessagePtr MakeFastMessage(uint32_t code, zel::Any data);
  // Broadcasts the command to every WebSocket client (tag 0x101307).
  zel::Error SendMessageToTessil(model::TrellumCommand command);
  // The displays to the key-display clients (tag 0x101301); nothing for none.
  void SendMessageToOstrand(const std::vector<model::KeyDisplayInfo>& displays);
  void PostEventMessage(uint32_t code, zel::Any data);
  // A uniform frame of `tag`: key displays (0x101301) to the key-display
  // clients, every other tag to every WebSocket client.
  zel::Error Push(uint32_t tag, const zel::json::Value& data);
  // A pressed key shows Press, a released one Normal.
  void HandlePressAndRelease(int64_t key, int64_t operation);

  // ---- paging
  void UpdatePageInfo(const std::string& sn);
  std::optional<model::TrellumCommand> PageEvent(int64_t objectType);
  void PageObject(int64_t objectType, int64_t direction);
  zel::Result<model::KeyDisplayInfo> GetPageDisplayInfo(Action pageAction, int64_t pageIndex);
  zel::Result<model::KeyDisplayInfo> GetPageDisplayInfoByAction(Action action, int64_t pageIndex);
  void ResetPageDisplayInfo();
  zel::Error ResetDisplayData(Action action, Action pageAction, int64_t objectType);
  void RefreshPageKey(Action action, int64_t pageIndex);
  zel::Error RefreshFuncKey(Action action, key::State state);

  // ---- display rules
  std::vector<model::KeyDisplayInfo> MakeDataChangeDisplayInfo(const BindingMap& changes,
                                                               int64_t pageIndex);
  std::vector<model::KeyDisplayInfo> MakeMixedPresetKeyboardDisplayInfo(const BindingMap& changes,
                                                                        int64_t pageIndex);
  static std::string GetMixKeyText(bool hasPreset, bool hasProgram, const std::string& presetName,
                                   const std::string& programName);
  static key::State GetMixKeyState(bool hasPreset, bool hasProgram, key::State presetState);
  void RefreshMediaProgramsKey(int64_t pageIndex);
  zel::Error RefreshPresetRegion(const std::vector<model::KeyBinding>& changed);
  // At most `limit` bytes of UTF-8 `text`, never ending inside a character.
  static std::string SubStrByByte(std::string_view text, int64_t limit);

  // The lid (IO state Cap of the main MCU).
  zel::Result<model::CapState> GetCapState();

 private:
  int64_t PageObjectItems(Action objectKey, Action pageDown, int64_t direction, int64_t objectType);
  zel::Result<std::vector<model::KeyBinding>> GetObjectBindings(int64_t objectType);
  std::vector<int64_t> GetDisplayObjectKeys(int64_t objectType, Action objectKey);
  std::vector<model::KeyDisplayInfo> GetObjectDisplayInfo(int64_t objectType,
                                                          const std::vector<int64_t>& keys,
                                                          int64_t pageIndex,
                                                          const std::vector<model::KeyBinding>& bindings);
  std::vector<model::KeyDisplayInfo> GetPresetDisplayInfo(const std::vector<int64_t>& keys,
                                                          int64_t pageIndex);
  // Media-program bindings (object type 5) of every device on a page.
  zel::Result<std::vector<model::KeyBinding>> ProgramBindings(int64_t pageIndex);
  // Preset bindings (object type 4) of the selected device on a page; none
  // while no device is selected.
  zel::Result<std::vector<model::KeyBinding>> PresetBindings(const std::string& sn, int64_t pageIndex);

  CommonComponent c_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common
