// Stand-ins for the keyboard command service's collaborators: an MCU with a
// lid, a sink of the panel pushes, and the real data center over a user
// database in a temporary directory with the key and feature configuration
// given as records.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/plugin/hwcontroller/trellum/testing/unused_mcu.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/datacenter/manager/datacenter.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/api/ostrand.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/testing/fakes.h"
#include "zel/dispatcher.h"

namespace corvane::servicehandler::trellum::keyboard::command::testing {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace mcuapi = corvane::hwcontroller::trellum::mcu::api;

// Answers the lid and the time-code question; every other request fails.
class LidMcu final : public corvane::hwcontroller::trellum::testing::UnusedMcu {
 public:
  std::atomic<int> lidLevel{1};
  std::atomic<bool> lidError{false};
  std::atomic<bool> timeCode{false};

  zel::Result<model::IOStateRes> GetIOStates(mcuapi::MCUIOIndex index) override {
    if (lidError) return zel::Error("get cap status err is timeout");
    return model::IOStateRes{.Index = index, .Level = static_cast<uint8_t>(lidLevel.load())};
  }
  bool SupportTimeCode() override { return timeCode; }

  // The MIDI section: bar positions to read, and what was sent.
  zel::Result<int64_t> GetBarPosition(uint8_t index) override {
    std::lock_guard lock(mu_);
    barReads.push_back(index);
    auto it = barPosition.find(index);
    if (it == barPosition.end()) return zel::Error("get bar position timeout");
    return it->second;
  }
  zel::Error SendToMCUControlTBar(uint8_t enable) override {
    std::lock_guard lock(mu_);
    tbar.push_back(enable);
    return tbarError;
  }
  zel::Error CalibrationBar(uint8_t index, uint16_t max, uint16_t min) override {
    std::lock_guard lock(mu_);
    calibrations.push_back({index, max, min});
    return {};
  }
  zel::Error SendTakeOverInfo(int64_t index, int64_t mode, int64_t position) override {
    std::lock_guard lock(mu_);
    takeOver.push_back({index, mode, position});
    return {};
  }
  zel::Error SetMcuLight(std::vector<model::LightMcu> lights, int64_t deviceIndex) override {
    std::lock_guard lock(mu_);
    lightSets.push_back({deviceIndex, std::move(lights)});
    return {};
  }
  zel::Error CloseMCUScreenSource(int64_t index) override {
    std::lock_guard lock(mu_);
    closedWindows.push_back(index);
    return {};
  }
  void SetBar(int index, int64_t value) {
    std::lock_guard lock(mu_);
    barPosition[index] = value;
  }
  template <class F>
  auto With(F f) {
    std::lock_guard lock(mu_);
    return f(*this);
  }

  std::map<int, int64_t> barPosition;
  std::vector<int> barReads;  // the indexes read, in order
  std::vector<uint8_t> tbar;
  zel::Error tbarError;
  std::vector<std::tuple<int, int, int>> calibrations;
  std::vector<std::tuple<int64_t, int64_t, int64_t>> takeOver;
  std::vector<std::pair<int64_t, std::vector<model::LightMcu>>> lightSets;
  std::vector<int64_t> closedWindows;

 private:
  std::mutex mu_;
};

// A command dispatcher that takes every registration and sends nothing.
class AcceptingCommands final : public zel::ICommandDispatcher {
 public:
  zel::Error RegisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::CommandPtr AllocCommand(uint32_t, zel::Any, std::string) override { return nullptr; }
  zel::Reply SendCommand(const zel::CommandPtr&, std::chrono::milliseconds) override {
    return zel::NoReply(zel::Error("not used"));
  }
};

// One pushed uniform frame: its tag, its data JSON and how it went out.
struct Push {
  uint32_t tag = 0;
  std::string json;
  bool broadcast = false;  // through the WebSocket push, else through the key-display adapter
};

// Takes the frames of both push paths, in order.
class PushSink final : public corvane::protocolhandler::websocket::websocket::api::WebSocket,
                       public corvane::hwcontroller::trellum::ostrand::api::IOstrandHandler {
 public:
  zel::Error Broadcast(corvane::protocolhandler::websocket::websocket::api::Frame frame) override {
    Take(std::vector<uint8_t>(frame.begin(), frame.end()), true);
    return {};
  }
  zel::Error Multicast(corvane::protocolhandler::websocket::websocket::api::Frame, int64_t) override {
    return zel::Error("not used");
  }
  zel::Error Unicast(corvane::protocolhandler::websocket::websocket::api::Frame,
                     const std::string&) override {
    return zel::Error("not used");
  }
  void SendData(const std::vector<uint8_t>& data) override { Take(data, false); }

  std::vector<Push> Pushes() const {
    std::lock_guard lock(mu_);
    return pushes_;
  }
  // The data JSON of every push of `tag`.
  std::vector<std::string> Of(uint32_t tag) const {
    std::vector<std::string> out;
    for (const auto& p : Pushes()) {
      if (p.tag == tag) out.push_back(p.json);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    pushes_.clear();
  }

 private:
  void Take(const std::vector<uint8_t>& frame, bool broadcast) {
    auto msg = corvane::protocol::uniform::Decode(
        corvane::protocol::uniform::ByteView(frame.data(), frame.size()));
    std::lock_guard lock(mu_);
    if (!msg.ok()) {
      pushes_.push_back({0, "undecodable: " + msg.error().Text(), broadcast});
      return;
    }
    pushes_.push_back({msg->Tag, msg->Data.IsString() ? msg->Data.AsString() : "?", broadcast});
  }
  mutable std::mutex mu_;
  std::vector<Push> pushes_;
};

// The configuration files as records, the rest refused.
class ConfigStore final : public corvane::datacenter::manager::internal::IStore {
 public:
  std::map<corvane::datacenter::api::tag::DataTag, zel::Any> values;
  zel::Result<zel::Any> Get(corvane::datacenter::api::tag::DataTag t,
                            const corvane::datacenter::api::Keys&) override {
    auto it = values.find(t);
    if (it == values.end()) return zel::Error("config file can not be read");
    return it->second;
  }
  zel::Result<zel::Any> Set(corvane::datacenter::api::tag::DataTag, zel::Any,
                            const corvane::datacenter::api::Keys&) override {
    return zel::Error("read only");
  }
  zel::Error Delete(corvane::datacenter::api::tag::DataTag,
                    const corvane::datacenter::api::Keys&) override {
    return zel::Error("read only");
  }
};

// The real data center: memory store, a user database in a temporary
// directory, and the configuration records given.
class RealDataCenter {
 public:
  RealDataCenter(config::KeyConfig keys, std::optional<config::FeatureConfig> feature = std::nullopt,
                 std::optional<config::LightConfig> lights = std::nullopt) {
    namespace ud = corvane::datacenter::manager::internal::userdata;
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("keyboard_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "upgrade");
    ud::UserDataSettings s;
    s.DataBase.Path = (dir_ / "db" / "user.db").string();
    s.DataBase.BackUpPath = (dir_ / "db" / "user_bak.db").string();
    s.DataBase.UpgradeScriptDir = "./upgrade";
    s.DataBase.Version = "1.0.0";
    s.ProgramDir = dir_.string();
    s.PasswordKeyFile = (dir_ / "config" / "userdata.key").string();
    auto cfg = std::make_unique<ConfigStore>();
    cfg->values[20002] = zel::Any(std::move(keys));
    if (feature) cfg->values[20008] = zel::Any(std::move(*feature));
    if (lights) cfg->values[20003] = zel::Any(std::move(*lights));
    auto notify = [](corvane::datacenter::api::tag::DataTag, corvane::datacenter::api::DataCenterChangeMsg) {};
    dc_ = std::make_unique<corvane::datacenter::manager::DataCenterImpl>(
        ud::NewUserDataStore(notify, s, std::make_shared<corvane::testing::QuietLogger>()),
        std::move(cfg), notify);
  }
  ~RealDataCenter() {
    dc_.reset();
    std::filesystem::remove_all(dir_);
  }
  corvane::datacenter::manager::DataCenterImpl& operator*() { return *dc_; }
  corvane::datacenter::manager::DataCenterImpl* get() { return dc_.get(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<corvane::datacenter::manager::DataCenterImpl> dc_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::testing
