// The device hub: holds the other seven key handlers, takes the key events
// (event 1001) through the panel gate to an action and offers it to every
// handler in the fixed order, and follows the applications that suppress key
// actions (event 1031).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device {

namespace model = corvane::protocol::model;
using common::Action;
using common::Common;

class Device final : public handlers::KeyHandler {
 public:
  explicit Device(std::shared_ptr<Common> common);

  // Device keys select and unselect managed devices (8000, 8002).
  void HandleAction(int64_t key, Action action) override;

  // Event 1001: a std::vector<model::KeyEvent> (or zel::List of them).
  zel::Reply HandleKeyEvent(const zel::IMessage& message);
  // Event 1031: a model::OpenCloseService.
  zel::Reply HandleServiceOpenClose(const zel::IMessage& message);

  // Offers the action to every handler, one after the other.
  void BoardCastKeyEvent(int64_t key, Action action, int64_t operation);

  handlers::Screen& Screen() { return screen_; }
  handlers::Layer& Layer() { return layer_; }
  handlers::Input& Input() { return input_; }
  handlers::Function& Function() { return function_; }
  handlers::MIDI& MIDI() { return midi_; }
  handlers::Preset& Preset() { return preset_; }
  handlers::Media& Media() { return media_; }

  std::atomic<bool> isAgingTest{false};
  std::atomic<bool> isOpenVrq{false};

 private:
  handlers::Screen screen_;
  handlers::Layer layer_;
  handlers::Input input_;
  handlers::Function function_;
  handlers::MIDI midi_;
  handlers::Preset preset_;
  handlers::Media media_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device
