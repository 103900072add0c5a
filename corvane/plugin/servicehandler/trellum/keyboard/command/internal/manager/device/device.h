// The device hub: holds the other seven key handlers, takes the key events
// (event 1001) through the panel gate to an action and offers it to every
// handler in the fixed order, and follows the applications that suppress key
// actions (event 1031).
//
// It keeps the panel in step with the selected managed device: the control
// client's state reports (command 1006) are queued (at most 100 waiting) and
// processed one at a time on the data-change task, each against the previous
// state kept per device in the device buffer (tag 5005). It runs the device
// keys while the selected device's project has two or more devices, follows
// the project's device list (events 5001 and 1030) and the control client's
// language mode, and re-sends everything when a key-display client connects.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/function.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/midi.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/handlers.h"
#include "zel/message.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device {

namespace model = corvane::protocol::model;
using common::Action;
using common::Common;

// The data-change queue: first in, first out; a producer waits while it is
// full. Closing it wakes everyone: producers give up, the consumer ends.
class DataChangePool {
 public:
  explicit DataChangePool(size_t capacity) : capacity_(capacity) {}
  bool Put(model::TrellumDataChange record);
  bool Take(model::TrellumDataChange& out);
  void Close();

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<model::TrellumDataChange> items_;
  bool closed_ = false;
};

class Device final : public handlers::KeyHandler {
 public:
  static constexpr size_t kPoolCapacity = 100;

  explicit Device(std::shared_ptr<Common> common);
  ~Device() override;

  // Starts the data-change task (through the exception manager when there
  // is one); Shutdown ends it after the change in hand (at process end).
  zel::Error Start();
  void Shutdown();

  // Device keys select and unselect managed devices (8000, 8002).
  void HandleAction(int64_t key, Action action) override;
  zel::Error UpdateData(const model::TrellumDataChange& previous) override;

  // Event 1001: a std::vector<model::KeyEvent> (or zel::List of them).
  zel::Reply HandleKeyEvent(const zel::IMessage& message);
  // Event 1031: a model::OpenCloseService.
  zel::Reply HandleServiceOpenClose(const zel::IMessage& message);
  // Command 1006: a model::TrellumDataChange; a failure when it cannot be
  // queued (the data-change task has ended).
  zel::Reply SetDataChange(const zel::IMessage& message);
  // Event 5001: a model::DataCenterChangeMsg of a model::Device.
  zel::Reply DeviceStateChanged(const zel::IMessage& message);
  // Event 1030: a model::ProjectChange.
  zel::Reply HandleProjectInfoChange(const zel::IMessage& message);
  // Event 1006: the client type (int64_t) of a new WebSocket client.
  zel::Reply HandleWSConnected(const zel::IMessage& message);

  // Offers the action to every handler, one after the other.
  void BoardCastKeyEvent(int64_t key, Action action, int64_t operation);

  handlers::Screen& Screen() { return screen_; }
  handlers::Layer& Layer() { return layer_; }
  handlers::Input& Input() { return input_; }
  handlers::Function& Function() { return function_; }
  handlers::MIDI& MIDI() { return midi_; }
  handlers::Preset& Preset() { return preset_; }
  handlers::Media& Media() { return media_; }

  // The device keys as last built.
  std::vector<model::KeyBinding> DeviceBindings();
  std::string CurrentProjectID();

  // Sorts by model name, then by the 16-byte form of the IP address.
  static void sortDeviceList(std::vector<model::Device>& devices);

  std::atomic<bool> isAgingTest{false};
  std::atomic<bool> isOpenVrq{false};

 private:
  void consumePool();
  void handleDataChange(model::TrellumDataChange record);
  void updateAllData(const model::TrellumDataChange& previous);
  zel::Error handleDeviceListChange();
  // Callers hold lock_.
  zel::Error updateDeviceBinding(const std::vector<model::Device>& devices);
  void refreshDeviceKeyBoards();
  void updateLCDScreenFirst();
  void handleLangChange(const std::string& sn, const std::string& mode);
  void deviceSelect(int64_t key);
  std::optional<model::TrellumDataChange> getDeviceData(const std::string& sn);
  void setDeviceData(const model::TrellumDataChange& record);
  void deleteDeviceData(const std::string& sn);
  bool DeviceRegionSupported() const;

  handlers::Screen screen_;
  handlers::Layer layer_;
  handlers::Input input_;
  handlers::Function function_;
  handlers::MIDI midi_;
  handlers::Preset preset_;
  handlers::Media media_;

  DataChangePool pool_{kPoolCapacity};
  std::mutex taskMu_;
  std::condition_variable taskDone_;
  bool taskRunning_ = false;
  std::thread ownThread_;  // the task when there is no exception manager

  // Guards the project fields and the device keys below: the data-change
  // task and the device-list events both rebuild them.
  std::mutex lock_;
  std::string currentProjectID_;
  std::set<std::string> currentProjectDeviceSN_;
  std::vector<model::KeyBinding> deviceBindings_;

  std::mutex langMu_;
  std::string currentLanguageMode_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device
