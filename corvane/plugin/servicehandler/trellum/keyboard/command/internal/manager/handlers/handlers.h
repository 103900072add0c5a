// The key handlers of the keyboard command service, each acting on the
// action codes of its own key region. They share the one Common record.
//
// Every handler is offered every action of a key event that passes the
// entry (HandleAction), ignores the codes of other regions and keeps its own
// failures. The region logic of each handler lands region by region; until
// then a handler ignores every code and takes no part in data changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/common.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace model = corvane::protocol::model;
using common::Action;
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
  std::shared_ptr<Common> common_;
};

class Screen final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
};

class Layer final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
};

class Input final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
};

class Preset final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
};

class Media final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
};

// Function keys resolve a key again in their own key mode, so they take the
// event type too.
class Function final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  void HandleAction(int64_t /*key*/, int64_t /*operation*/, Action /*action*/) {}
  // Closes the MCU's screen windows (at the service's stop).
  zel::Error CloseAllScreen() { return {}; }
};

// T-bar, faders, knobs, MIDI bindings and the lid.
class MIDI final : public KeyHandler {
 public:
  using KeyHandler::KeyHandler;
  // The control client is open / an aging test runs (event 1031).
  std::atomic<bool> isOpenTessil{true};
  std::atomic<bool> isAgingTest{false};
  // Sets the T-bar lock and light (at the service's stop: locked, light off).
  zel::Error UpdateTBar(int64_t /*enable*/) { return {}; }
  // Applies the lid state read at run: the gate follows it.
  void HandleByCapState(model::CapState state) {
    common_->keyEventState.CapState.store(static_cast<int64_t>(state));
  }
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
