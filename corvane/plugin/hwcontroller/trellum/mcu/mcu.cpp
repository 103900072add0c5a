// The panel, light, KVM, information, reset, fan and time-code operations of
// the MCU component.
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"

#include <thread>

#include "corvane/plugin/hwcontroller/trellum/internal/request.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/internal/timecode.h"
#include "zel/format.h"

namespace corvane::hwcontroller::trellum::mcu {
namespace {

namespace pudp = protocol::udp;
namespace model = protocol::model;
using trellum::internal::Checked;
using trellum::internal::ReplyTexts;

constexpr ReplyTexts kBarPosition{"GetBarPosition SendMessage err :%+v",
                                  "GetBarPosition SendMessage errcode :%+v"};
constexpr ReplyTexts kIOState{"get cap status err is %v",
                              "get cap status response error code is %v"};
constexpr ReplyTexts kMouse{"MouseControl mcu SendMessage err :%v",
                            "MouseControl mcu SendMessage errcode :%v"};
constexpr ReplyTexts kKeyboard{"KeyboardControl mcu SendMessage err :%v",
                               "KeyboardControl mcu SendMessage errcode :%v"};
constexpr ReplyTexts kLight{"SetMcuLight sendMessage failed, error:%v",
                            "SetMcuLight response error code:%d"};
constexpr ReplyTexts kMultiLight{"SetMcuMultiLightControl sendMessage failed, error:%v",
                                 "SetMcuMultiLightControl response error code:%v"};

// KVM input goes out once: a lost reply costs one time-out, never a repeat.
const std::vector<model::McuConnMechanism> kOneTry{{.Timeout = std::nullopt, .RetryTimes = 1}};

}  // namespace

zel::Error Manager::OnReady() {
  const std::string_view name = ObjName().empty() ? api::ObjectName : ObjName();
  auto logger = zel::GetLogger(api::ComponentID, name);
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  return {};
}

zel::Error Manager::OnRun() {
  InitTimeCodeSupport();
  return {};
}

zel::Result<pudp::Frame> Manager::SendBodies(
    uint32_t code, int64_t index, int64_t mode, std::vector<pudp::FrameRequestBody> bodies,
    const std::vector<model::McuConnMechanism>& mechanisms) {
  if (!UDP) return zel::Error("mcu udp connection not established");
  return UDP->SendMessage({.Code = code,
                           .DeviceType = pudp::DeviceTypeOfMCU,
                           .DeviceIndex = index,
                           .PackageMode = mode,
                           .IsNeedReply = pudp::Need},
                          std::move(bodies), mechanisms);
}

bool Manager::UpgradeRunning() {
  if (!DataCenter) return false;
  auto flag = DataCenter->GetData(datacenter::api::tag::DataCenterUpgradeFlag);
  if (!flag.ok()) return false;
  const bool* on = zel::AnyCast<bool>(*flag);
  return on != nullptr && *on;
}

zel::Error Manager::SendToMCUControlTBar(uint8_t enable) {
  const model::LockTBarMcuData data{.Index = 0, .Enable = enable};
  if (UpgradeRunning()) {
    zel::Error err =
        zel::Errorf("upgrading ... , SendToMCUControlTBar do not send ,data =%+v", data);
    Log().Error("%v", err);
    return err;
  }
  Log().Info("sendToMCUControlTBar Send Message,data:%+v", data);
  auto reply = Send(api::CodeLockTBar, pudp::DeviceIndexOfMIDIMCU, pudp::Write, data);
  Log().Info("sendToMCUControlTBar Send Message finished,frame:%+v", reply.value());
  if (!reply.ok())
    Log().Error("send producerLock t-bar message to mcu failed,err:%v", reply.error());
  return reply.error();
}

zel::Error Manager::CalibrationBar(uint8_t index, uint16_t max, uint16_t min) {
  auto reply = Send(api::CodeCalibrationBar, pudp::DeviceIndexOfMIDIMCU, pudp::Write,
                    api::BarCalibration{.Index = index, .Max = max, .Min = min});
  if (!reply.ok()) {
    Log().Error("CalibrationBar SendMessage failed,err:%v", reply.error());
    return reply.error();
  }
  Log().Info("CalibrationBar SendMessage success,frame:%+v", *reply);
  return {};
}

zel::Result<int64_t> Manager::GetBarPosition(uint8_t index) {
  auto reply = Checked(Send(api::CodeBarPosition, pudp::DeviceIndexOfMIDIMCU, pudp::Read, index),
                       kBarPosition, Log());
  if (!reply.ok()) return reply.error();
  model::BarPositionMcu res;
  if (zel::Error err = pudp::DecodeUserData(reply->RequestBody.front().Data, res)) return err;
  Log().Info("GetBarPosition index :%v res.Position :%v", index, res.Position);
  return static_cast<int64_t>(res.Position);
}

zel::Error Manager::SendTakeOverInfo(int64_t index, int64_t mode, int64_t position) {
  auto reply = Send(api::CodeTakeOver, pudp::DeviceIndexOfMIDIMCU, pudp::Write,
                    api::TakeOver{.Index = static_cast<uint8_t>(index),
                                  .Mode = static_cast<uint8_t>(mode),
                                  .Position = static_cast<uint8_t>(position)});
  if (!reply.ok()) {
    Log().Error("SendTakeOverInfo SendMessage failed,err:%v", reply.error());
    return reply.error();
  }
  Log().Info("SendTakeOverInfo SendMessage success,frame:%+v", *reply);
  return {};
}

zel::Result<model::IOStateRes> Manager::GetIOStates(api::MCUIOIndex index) {
  auto reply = Checked(Send(api::CodeIOState, pudp::DeviceIndexOfMainMCU, pudp::Read,
                            model::IOStateReq{.Index = index}),
                       kIOState, Log());
  if (!reply.ok()) return {model::IOStateRes{}, reply.error()};
  // A short reply leaves the fields it does not hold at 0.
  protocol::binary::Bytes data = reply->RequestBody.front().Data;
  data.resize(std::max(data.size(), protocol::binary::FixedSize<model::IOStateRes>), 0);
  model::IOStateRes res;
  (void)pudp::DecodeUserData(data, res);
  return res;
}

template <class R>
zel::Result<R> Manager::CheckInfo(const model::DeviceCheckInfoRequest& req) {
  auto reply = Send(api::CodeDeviceCheckInfo, pudp::DeviceIndexOfMainMCU, pudp::Read, req);
  if (!reply.ok()) {
    Log().Error("get device check info err:%v", reply.error());
    return {R{}, reply.error()};
  }
  Log().Info("get device check info send message response frame:%+v", *reply);
  if (uint16_t code = pudp::GetErrorCode(*reply); code != 0) {
    return {R{}, zel::Errorf("get device check response error code:%v", code)};
  }
  R info;
  if (zel::Error err = pudp::DecodeUserData(reply->RequestBody.front().Data, info)) {
    Log().Error("get device check info decode user data err:%v", err);
    return {R{}, err};
  }
  Log().Info("get device check info:%+v", info);
  return info;
}

zel::Result<model::DeviceCheckInfo> Manager::DeviceCheckInfo(
    const model::DeviceCheckInfoRequest& req) {
  return CheckInfo<model::DeviceCheckInfo>(req);
}

zel::Result<model::DevicePowerInfo> Manager::DevicePowerInfo(
    const model::DeviceCheckInfoRequest& req) {
  return CheckInfo<model::DevicePowerInfo>(req);
}

zel::Error Manager::MouseControl(model::KVMMouseControl param) {
  return Checked(Send(api::CodeMouse, pudp::DeviceIndexOfMainMCU, pudp::Write, param, kOneTry),
                 kMouse, Log())
      .error();
}

zel::Error Manager::KeyboardControl(model::KeyboardControl param) {
  return Checked(Send(api::CodeKeyboard, pudp::DeviceIndexOfMainMCU, pudp::Write, param, kOneTry),
                 kKeyboard, Log())
      .error();
}

zel::Error Manager::SetMcuLight(std::vector<model::LightMcu> lightMcu, int64_t deviceIndex) {
  if (lightMcu.empty()) return zel::Error("SetMcuLight light list is empty");
  const auto start = std::chrono::steady_clock::now();
  Log().Info("set mcu device index:%v,  data %+v", deviceIndex, lightMcu);
  std::vector<pudp::FrameRequestBody> bodies;
  bodies.reserve(lightMcu.size());
  for (const model::LightMcu& light : lightMcu) {
    auto body = trellum::internal::Body(api::CodeLight, light);
    if (!body.ok()) return body.error();
    bodies.push_back(std::move(body->front()));
  }
  auto reply = Checked(SendBodies(api::CodeLight, deviceIndex, pudp::Write, std::move(bodies)),
                       kLight, Log());
  Log().Info("set mcu light spend time :%+v", std::chrono::steady_clock::now() - start);
  return reply.error();
}

zel::Error Manager::SetMcuMultiLightControl(model::MultiLightControlMCU param,
                                            int64_t deviceIndex) {
  return Checked(Send(api::CodeMultiLight, deviceIndex, pudp::Write, param), kMultiLight, Log())
      .error();
}

zel::Error Manager::ResetIC() {
  Log().Info("reset ic");
  auto low = Send(api::CodeResetIC, pudp::DeviceIndexOfMainMCU, pudp::Write,
                  model::ICIO{.Index = 0, .Level = 0});
  if (!low.ok()) Log().Error("send io reset ic low level,err:%v", low.error());
  auto high = Send(api::CodeResetIC, pudp::DeviceIndexOfMainMCU, pudp::Write,
                   model::ICIO{.Index = 0, .Level = 1});
  if (!high.ok()) {
    Log().Error("send io reset ic high level,err:%v", high.error());
    return high.error();
  }
  // The reset is incomplete when the low level never reached the MCU.
  return low.error();
}

zel::Error Manager::SetFanSpeed(uint8_t ratio) {
  auto first = Send(api::CodeFanSpeed, pudp::DeviceIndexOfMainMCU, pudp::Write,
                    model::FanSpeed{.Index = 0, .Ratio = ratio});
  if (!first.ok()) Log().Error("send fan speed group index 0,err:%v", first.error());
  auto second = Send(api::CodeFanSpeed, pudp::DeviceIndexOfMainMCU, pudp::Write,
                     model::FanSpeed{.Index = 1, .Ratio = ratio});
  if (!second.ok()) {
    Log().Error("send fan speed group index 1,err:%v", second.error());
    return second.error();
  }
  // Fan group 0 keeps its old speed when its frame failed.
  return first.error();
}

zel::Error Manager::HWControl(int64_t sectionType, int64_t sectionIndex, int64_t cmd) {
  auto reply = Send(api::CodeHWControl, pudp::DeviceIndexOfMainMCU, pudp::Write,
                    model::DeviceControl{.DeviceIndex = 0,
                                         .SectionType = static_cast<uint8_t>(sectionType),
                                         .SectionIndex = static_cast<uint8_t>(sectionIndex),
                                         .Cmd = static_cast<uint8_t>(cmd)});
  if (!reply.ok()) Log().Error("HWControl SendMessage failed: %s", reply.error());
  return reply.error();
}

zel::Error Manager::SetTimeCodeParam(model::TimeCodeInfo info, bool controlValid, bool typeValid,
                                     bool paramValid) {
  auto startTime = internal::ParseTimeCode(info.TimeCodeStartEndTime.StartTime);
  if (!startTime.ok()) {
    Log().Error("SetTimeCodeParam parse startTime failed: %s", startTime.error());
    return startTime.error();
  }
  auto endTime = internal::ParseTimeCode(info.TimeCodeStartEndTime.EndTime);
  if (!endTime.ok()) {
    Log().Error("SetTimeCodeParam parse endTime failed: %s", endTime.error());
    return endTime.error();
  }
  auto u8 = [](int64_t v) { return static_cast<uint8_t>(v); };
  model::MCUTimeCodeParam param{};
  param.Index = 0;
  param.ParameterValid =
      static_cast<uint8_t>((controlValid ? 1 : 0) | (typeValid ? 2 : 0) | (paramValid ? 4 : 0));
  param.PlayControl = u8(info.State);
  param.InputType = u8(info.SelectedSource);
  param.OutputType = u8(info.Output);
  param.FPS = u8(info.FPS);
  param.StartHour = u8(startTime->Hour);
  param.StartMinute = u8(startTime->Minute);
  param.StartSecond = u8(startTime->Second);
  param.StartFrame = u8(startTime->Frame);
  param.EndHour = u8(endTime->Hour);
  param.EndMinute = u8(endTime->Minute);
  param.EndSecond = u8(endTime->Second);
  param.EndFrame = u8(endTime->Frame);
  Log().Info("SetTimeCodeParam send to mcu data: %+v", param);

  const auto start = std::chrono::steady_clock::now();
  zel::Error result;
  pudp::Frame frame;
  for (int i = 1; i <= 3; ++i) {
    auto reply = Send(api::CodeTimeCodeParam, pudp::DeviceIndexOfTimeMCU, pudp::Write, param);
    if (reply.ok()) {
      frame = std::move(*reply);
      result = {};
      break;
    }
    result = zel::Errorf("try %v ,SetTimeCodeParam send message to mcu failed,err: %v", i,
                         reply.error().Text());
    Log().Error("%v", result);
    if (sleep_) {
      sleep_(std::chrono::seconds(i));
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(i));
    }
  }
  Log().Info("SetTimeCodeParam send to mcu takes: %v", std::chrono::steady_clock::now() - start);
  Log().Info("SetTimeCodeParam Send Message finished,frame:%+v", frame);
  return result;
}

void Manager::InitTimeCodeSupport() {
  supportTimeCode_ = false;
  auto reply = Send(api::CodeDeviceCheckInfo, pudp::DeviceIndexOfTimeMCU, pudp::Read,
                    model::DeviceCheckInfoRequest{.DeviceIndex = 2, .SectionType = 1});
  if (!reply.ok()) {
    Log().Error("SupportTimeCode SendMessage err :%+v", reply.error());
    return;
  }
  if (uint16_t code = pudp::GetErrorCode(*reply); code != 0) {
    Log().Error("SupportTimeCode SendMessage errcode :%+v", code);
    return;
  }
  supportTimeCode_ = true;
}

bool Manager::SupportTimeCode() { return supportTimeCode_; }

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::mcu
