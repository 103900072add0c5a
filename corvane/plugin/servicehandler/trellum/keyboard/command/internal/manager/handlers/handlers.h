// The key handlers of the keyboard command service, each acting on the
// action codes of its own key region. They share the one Common record.
//
// Every handler is offered every action of a key event that passes the
// entry (HandleAction), ignores the codes of other regions and keeps its own
// failures. After each state report of the selected device the device hub
// asks Screen, Layer, Input and Preset (UpdateData) to bring their stored
// key bindings and key displays in step with it.
//
// Binding lookups select exactly: a filter field the store treats as "any"
// (an empty serial number, a screen id 0) still has to match here, so a press
// without a selected device finds nothing and the layers of screen 0 are the
// layers of screen 0 only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/common.h"
#include "zel/message.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace model = corvane::protocol::model;
using common::Action;
using common::BindingMap;
using common::Common;

class KeyHandler {
 public:
  explicit KeyHandler(std::shared_ptr<Common> common) : common_(std::move(common)) {}
  virtual ~KeyHandler() = default;
  KeyHandler(const KeyHandler&) = delete;
  KeyHandler& operator=(const KeyHandler&) = delete;

  // `key` is the panel key of a single-key event, -1 for a combination;
  // `action` 0 when none was found.
  virtual void HandleAction(int64_t /*key*/, Action /*action*/) {}
  // After a change of the selected device's state, with the previous state.
  virtual zel::Error UpdateData(const model::TrellumDataChange& /*previous*/) { return {}; }

 protected:
  // The selected device's serial number; none when no device is selected.
  std::optional<std::string> SelectedSN() const;
  // One payload item of a bound object: {object id, object type, text}.
  static zel::List<model::PayloadItem> PayloadOf(const model::KeyBinding& b);
  void Send(const model::TrellumCommand& command, const char* failureLog);

  std::shared_ptr<Common> common_;
};

// The keys for which a create command went out in the last 3 s. A mark ends
// when its own time is up or the device reports an object on the key; a new
// mark of the same key replaces the old one with a fresh time.
class CreationMarks {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime{3};

  // Marks the key; false (and nothing changes) while it is marked.
  bool TryMark(int64_t key);
  void Clear(int64_t key);
  bool Marked(int64_t key);
  void SetClock(Clock clock);

 private:
  std::mutex mu_;
  Clock now_ = [] { return std::chrono::steady_clock::now(); };
  std::map<int64_t, std::chrono::steady_clock::time_point> until_;
};

class Screen final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t key, Action action) override;
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;
  // Moves the device's screen bindings to the other layout: trend 1 from the
  // device-region to the screen-region layout, trend 2 back.
  zel::Error screenKeyConversion(const std::string& sn, int64_t trend);

  CreationMarks keyInCreation;

 private:
  std::optional<model::TrellumCommand> CreateScreen(int64_t key);
  std::optional<model::TrellumCommand> CancelScreenSelected(int64_t key);
  Action GetScreenState(int64_t screenID) const;
  zel::Error UpdateBindingRelations(const model::TrellumDataChange& previous);
  bool checkScreenKeyBoards(const std::string& sn);
  zel::Result<BindingMap> GetBindingData(const model::TrellumDataChange& previous);
  std::optional<model::KeyBinding> GetKeyBinding(const std::vector<model::KeyBinding>& taken,
                                                 const model::Screen& screen);
  zel::Error refreshScreenKeyBoards();
  zel::Error ResetScreenKeys(const char* screenLog, const char* deviceLog);
  // The keys of the current layout, ascending.
  std::vector<int64_t> LayoutKeys() const;
  zel::Result<std::vector<model::KeyBinding>> ScreenBindings(const std::string& sn, int64_t key,
                                                             int64_t page) const;
};

class Layer final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t key, Action action) override;
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;

  CreationMarks keyInCreation;

 private:
  std::optional<model::TrellumCommand> CreateLayer(int64_t key);
  zel::Error updateBinding();
  void refreshLayerRegion();
  corvane::protocol::key::State getLayerState(const model::Layer& layer) const;
};

class Input final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t key, Action action) override;
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;

 private:
  zel::Result<std::vector<model::KeyDisplayInfo>> getCurrentInputPageKeyDisplayInfo(const std::string& sn);
};

class Preset final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t key, Action action) override;
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;

 private:
  std::optional<model::TrellumCommand> presetSave(int64_t key);
  zel::Error UpdateBindingRelations(const model::TrellumDataChange& previous, const std::string& sn);
  zel::Result<BindingMap> getBindingData(const model::TrellumDataChange& previous,
                                         const std::string& sn);
  zel::Result<model::KeyBinding> bindData(const model::Preset& preset, const std::string& sn,
                                          const std::vector<int64_t>& keys);
  void resetPresetKeyboard();
};

class Media final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t key, Action action) override;

  // Command 1082 / 1083: a list of model::MediaProgramBind.
  zel::Reply BindMediaProgram(const zel::IMessage& message);
  zel::Reply UnbindMediaProgram(const zel::IMessage& message);
  // Events 1023 (list of MediaProgramInfo), 1024 (DeleteProgram), 1025
  // (list of server ids).
  zel::Reply HandleUpdateMediaProgram(const zel::IMessage& message);
  zel::Reply HandleDeleteMediaProgram(const zel::IMessage& message);
  zel::Reply HandleDelMediaServer(const zel::IMessage& message);

 private:
  void handleMediaDown(int64_t key);
  void delAllProgramBindings();
  zel::Error handleDeleteProgramBinds(const std::vector<model::KeyBinding>& filters);
  void ResetToPresetKeyboardState(const std::vector<int64_t>& programKeys);
  void ResetProgramToPresetKeyboardState(const model::KeyBinding& b);
  // The program bindings a delete filter removes, read exactly as the
  // filter names them.
  zel::Result<std::vector<model::KeyBinding>> Matching(const model::KeyBinding& filter) const;
  zel::Error DeleteExactly(const std::vector<model::KeyBinding>& bindings);
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
