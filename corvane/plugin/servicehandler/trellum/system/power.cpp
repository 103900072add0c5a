// The power key and the power requests.
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace key = corvane::protocol::key;
using internal::DataAs;
using internal::Fail;
using internal::Ok;

namespace {
// A press longer than this powers the PC off.
constexpr int64_t kPowerLongPressTime = 5000;
}  // namespace

zel::Reply Manager::HandleCapOrPowerKey(const zel::IMessage& message) {
  const auto* frame = DataAs<corvane::protocol::udp::Frame>(message);
  if (frame == nullptr) return zel::NoReply();
  logger_->Info("in power serviceHandler, device_index is %v ", frame->FrameBody.DeviceIndex);
  if (frame->FrameBody.DeviceIndex != 0 || frame->RequestBody.empty()) return zel::NoReply();
  const auto& data = frame->RequestBody[0].Data;
  logger_->Info("in power serviceHandler, data is %v ", data);
  if (data.empty()) {
    logger_->Error("mcu report power key data is empty");
    return zel::NoReply();
  }
  if (data.size() < 2) return zel::NoReply();
  if (data[0] != corvane::hwcontroller::trellum::mcu::api::PowerBtn) {
    logger_->Info("mcu report power key level is %v", data[1]);
    return zel::NoReply();
  }
  HandlePowerKey(data[1]);
  return zel::NoReply();
}

void Manager::HandlePowerKey(uint8_t level) {
  const int64_t now = platform::clock::UnixMillis(*platform_.clock);
  bool shortPress = false;
  {
    std::lock_guard lock(powerKeyMu_);
    auto& k = powerKey_;
    if (k.state.KeyState == key::Normal) {
      if (level == corvane::hwcontroller::trellum::mcu::api::LevelLow) {
        k.state = {key::Press, now};
        k.longPressDone = false;
      }
    } else if (level != corvane::hwcontroller::trellum::mcu::api::LevelLow) {
      // A release ends the press either way; only a short one asks the client.
      shortPress = now - k.state.UpdateTime <= kPowerLongPressTime;
      k.state = {key::Normal, now};
    }
  }
  if (shortPress) {
    model::TrellumCommand cmd;
    cmd.Key = 0;
    cmd.Command = key::PowerOffTip;
    (void)PushRecord(api::PushPowerKeyTip, cmd);
  }
}

void Manager::ExecutePowerKeyCheckTask(std::stop_token stop) {
  if (!DataCenter) return;
  auto data = DataCenter->GetData(tag::DataCenterKeyManagerXMLConfig);
  if (!data.ok()) return;
  const auto* cfg = zel::AnyCast<config::KeyConfig>(*data);
  if (cfg == nullptr) return;
  const int64_t period = cfg->Device.Keyboard.PressKeyExcuseTime;
  if (period <= 0) {
    logger_->Error("executeKeyQueueCheckTask err is %v",
                   zel::Errorf("non-positive interval for NewTicker: %d", period));
    return;
  }
  platform::clock::Ticker ticker(platform_.clock, std::chrono::milliseconds(period));
  while (ticker.Wait(stop)) {
    const int64_t now = platform::clock::UnixMillis(*platform_.clock);
    bool longPress = false;
    {
      std::lock_guard lock(powerKeyMu_);
      auto& k = powerKey_;
      if (k.state.KeyState == key::Press && !k.longPressDone &&
          now - k.state.UpdateTime >= kPowerLongPressTime) {
        k.longPressDone = true;
        longPress = true;
      }
    }
    if (longPress) {
      if (zel::Error err = SetPower(model::SoftPowerOff)) {
        logger_->Error("long press power off failed: %v", err);
      }
    }
  }
}

zel::Reply Manager::HandleSetPower(const zel::IMessage& message) {
  const auto* option = DataAs<model::PowerOption>(message);
  if (option == nullptr) return Fail(zel::Error("message data is not model.PowerOption"));
  if (zel::Error err = SetPower(option->Option)) return Fail(err);
  return Ok();
}

zel::Error Manager::SetPower(uint8_t option) {
  logger_->Info("in setPower, option is %v ", option);
  if (option > model::PowerOn) {
    zel::Error err = zel::Errorf("power option %d is not defined", option);
    logger_->Error("%v", err);
    return err;
  }
  if (zel::Error err = PushRecord(api::PushPowerOption, model::PowerOption{option})) {
    logger_->Error("report power option err :%v", err);
  }
  logger_->Info("system step :SystemStop");
  if (platform_.broadcast) {
    auto stopMsg = zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop);
    if (zel::Error err = platform_.broadcast(stopMsg)) logger_->Error("SystemStop err %v", err);
  }
  platform_.clock->SleepFor(std::chrono::seconds(1), stop_.get_token());
  zel::Error err;
  if (option == model::PowerReboot) {
    err = platform_.power->Reboot();
  } else if (option == model::SoftPowerOff) {
    err = platform_.power->Shutdown();
  }
  if (err) logger_->Error("setPower option %d failed: %v", option, err);
  return err;
}

}  // namespace corvane::servicehandler::trellum::system
