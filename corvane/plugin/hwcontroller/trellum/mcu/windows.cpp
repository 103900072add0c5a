// The window, input timing, FPGA register and file-transfer operations of
// the MCU component, all addressed to the main MCU.
#include "corvane/common/protocol/config/device.h"
#include "corvane/plugin/hwcontroller/trellum/internal/request.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "zel/format.h"

namespace corvane::hwcontroller::trellum::mcu {
namespace {

namespace pudp = protocol::udp;
namespace model = protocol::model;
using trellum::internal::Checked;
using trellum::internal::ReplyTexts;

constexpr int64_t kMain = pudp::DeviceIndexOfMainMCU;
constexpr int64_t kSmartScreenType = 2;

constexpr ReplyTexts kCloseLogo{"CloseSmartScreenLogo mcu SendMessage err :%+v",
                                "CloseSmartScreenLogo mcu SendMessage errcode :%+v", true};
constexpr ReplyTexts kTiming{"GetTimingByInterfaceID SendMessage err :%+v",
                             "GetTimingByInterfaceID SendMessage errcode :%+v", true, true};
constexpr ReplyTexts kFileZone{"FileZoneReceive mcu SendMessage err :%v",
                               "FileZoneReceive mcu SendMessage errcode :%v"};
constexpr ReplyTexts kFileAttr{"GetFPGAFileAttr SendMessage err :%+v",
                               "GetFPGAFileAttr SendMessage errcode :%+v", true, true};

// The FPGA file check reads the whole file: each try may take up to 10 s.
const std::vector<model::McuConnMechanism> kFileAttrWait{
    {.Timeout = 10, .RetryTimes = std::nullopt}};

model::SmartScreenSourceLayoutParam Window(int64_t index, int64_t source, uint8_t on, int64_t x,
                                           int64_t y, int64_t w, int64_t h) {
  return {.Index = static_cast<uint8_t>(index),
          .Src = static_cast<uint8_t>(source),
          .Reserve = 0,
          .Switch = on,
          .LayerX = static_cast<int32_t>(x),
          .LayerY = static_cast<int32_t>(y),
          .LayerH = static_cast<uint32_t>(w),
          .LayerV = static_cast<uint32_t>(h),
          .ScreenX = static_cast<int32_t>(x),
          .ScreenY = static_cast<int32_t>(y),
          .ScreenH = static_cast<uint32_t>(w),
          .ScreenV = static_cast<uint32_t>(h)};
}

}  // namespace

zel::Error Manager::SendWindow(const model::SmartScreenSourceLayoutParam& param,
                               std::string_view sendFailed, std::string_view codeFailed) {
  return Checked(Send(api::CodeScreenSource, kMain, pudp::Write, param),
                 ReplyTexts{sendFailed, codeFailed, true}, Log())
      .error();
}

zel::Error Manager::SetMcuScreenSource(int64_t index, int64_t sourceID, model::LayerParam enable) {
  Log().Info("open window index:%v,sourceID:%v,enable:%v", index, sourceID, enable);
  const model::ReqResolution& r = enable.Layout;
  return SendWindow(Window(index, sourceID, 1, r.X, r.Y, r.W, r.H),
                    "SetMcuScreenSource mcu SendMessage err :%v",
                    "SetMcuScreenSource mcu SendMessage errcode :%v");
}

zel::Error Manager::CloseMCUScreenSource(int64_t index) {
  Log().Info("close window ,index is %d", index);
  auto param = Window(index, index, 0, 0, 0, 0, 0);
  Log().Info("CloseMCUScreenSource send to mcu param:%v", param);
  return SendWindow(param, "CloseMCUScreenSource mcu SendMessage err :%v",
                    "CloseMCUScreenSource mcu SendMessage errcode :%v");
}

zel::Error Manager::SetMcuSmartScreenCopyToMainScreen(int64_t sourceID) {
  if (!DataCenter) return zel::Error("SetMcuSmartScreenCopyToMainScreen no data center");
  auto value = DataCenter->GetData(datacenter::api::tag::DataCenterScreenXMLConfig);
  if (!value.ok()) {
    return zel::Errorf("SetMcuSmartScreenCopyToMainScreen get screen config err :%w",
                       value.error());
  }
  const auto* config = zel::AnyCast<protocol::config::ScreenConfig>(*value);
  if (config == nullptr) {
    return zel::Error("SetMcuSmartScreenCopyToMainScreen screen config is not ScreenConfig");
  }
  if (config->Device.Screens.empty()) {
    Log().Error("smartscreenConfig screen is nil");
    return zel::Error(" smartscreenConfig screen is nil");
  }
  // Without a smart screen in the configuration the window is all zero.
  protocol::config::Screen smart;
  for (const protocol::config::Screen& screen : config->Device.Screens) {
    if (screen.Type == kSmartScreenType) {
      smart = screen;
      break;
    }
  }
  const protocol::config::Resolution& r = smart.SwitchSource.DefaultCopyResolution;
  Log().Info("SetMcuSmartScreenCopyToMainScreen smartScreen is %v",
             zel::Format("{Type:%d Index:%d ScreenId:%d DefaultCopyResolution:{%d %d %d %d}}",
                         smart.Type, smart.Index, smart.ScreenId, r.X, r.Y, r.W, r.H));
  auto param = Window(0, sourceID, 1, r.X, r.Y, r.W, r.H);
  Log().Info("send mcu to open window param:%v", param);
  return SendWindow(param, "SetMcuSmartScreenCopyToMainScreen mcu SendMessage err :%v",
                    "SetMcuSmartScreenCopyToMainScreen mcu SendMessage errcode :%v");
}

zel::Error Manager::CloseSmartScreenLogo() {
  const model::SmartScreenCloseLogoParam param{
      .FPGAIndex = 0, .FPGAAddr = 0x202000, .Len = 1, .Data = 0};
  Log().Info("CloseSmartScreenLogo param is %+v", param);
  return Checked(Send(api::CodeFPGARegister, kMain, pudp::Write, param), kCloseLogo, Log()).error();
}

zel::Result<model::SourceTimingMcuData> Manager::GetTimingByInterfaceID(
    model::MCUTimingQueryData req) {
  auto reply = Checked(Send(api::CodeSourceTiming, kMain, pudp::Read, req), kTiming, Log());
  if (!reply.ok()) return {model::SourceTimingMcuData{}, reply.error()};
  model::SourceTimingMcuData timing;
  if (zel::Error err = pudp::DecodeUserData(reply->RequestBody.front().Data, timing)) {
    zel::Error failed = zel::Errorf("GetTimingByInterfaceID DecodeFrameRequestBody err :%+v", err);
    Log().Error("%v", failed);
    return {model::SourceTimingMcuData{}, failed};
  }
  return timing;
}

zel::Result<model::FileZoneReceiveRes> Manager::FileZoneReceive(model::FileZoneReceiveReq param) {
  auto reply = Checked(Send(api::CodeFileZoneReceive, kMain, pudp::Read, param), kFileZone, Log());
  if (!reply.ok()) return {model::FileZoneReceiveRes{}, reply.error()};
  const auto& data = reply->RequestBody.front().Data;
  model::FileZoneReceiveRes res;
  if (zel::Error err = pudp::DecodeUserData(data, res)) {
    return {model::FileZoneReceiveRes{},
            zel::Errorf("FileZoneReceive mcu DecodeUserData err :%+v, data:%+v", err, data)};
  }
  return res;
}

zel::Error Manager::SendUpgradeDescribe(model::UpgradeDescribe describe) {
  Log().Info("upgrade send describe:%+v", describe);
  auto reply = Send(api::CodeUpgradeDescribe, kMain, pudp::Write, describe);
  if (!reply.ok()) {
    Log().Error("upgrade send describe err:%v", reply.error());
    return reply.error();
  }
  Log().Info("upgrade send describe response frame:%+v", *reply);
  if (uint16_t code = pudp::GetErrorCode(*reply); code != 0) {
    return zel::Errorf("upgrade send describe response code is not ok, code:%v", code);
  }
  return {};
}

zel::Error Manager::SendSinglePackage(model::UpgradeSinglePackage pkg) {
  const protocol::binary::Bytes data = pkg.Encode();
  zel::Error last;
  for (int times = 1; times <= 3; ++times) {
    auto reply = Send(api::CodeUpgradePackage, kMain, pudp::Write, data);
    if (!reply.ok()) {
      Log().Error("upgrade send upgrade pkg err:%v", reply.error());
      last = reply.error();
      continue;
    }
    Log().Info("upgrade send img response frame:%+v\uFF0Cindex:%d,times:%d", *reply, pkg.Index,
               times);
    uint16_t code = pudp::GetErrorCode(*reply);
    if (code == 0) return {};
    Log().Error("upgrade send img response code is not ok, code:%v", code);
    last = zel::Errorf("upgrade send img response code is not ok, code:%v", code);
  }
  return last;
}

zel::Result<uint8_t> Manager::GetFPGAFileAttr() {
  auto reply =
      Checked(Send(api::CodeFPGAFileAttr, kMain, pudp::Read, api::FPGAFileAttrReq{}, kFileAttrWait),
              kFileAttr, Log());
  if (!reply.ok()) return {uint8_t{0}, reply.error()};
  const pudp::FrameRequestBody& body = reply->RequestBody.front();
  Log().Info("GetFPGAFileAttr frame :%+v", body);
  api::FPGAFileAttrRes res;
  if (zel::Error err = pudp::DecodeUserData(body.Data, res)) {
    zel::Error failed = zel::Errorf("GetFPGAFileAttr DecodeFrameRequestBody err :%+v", err);
    Log().Error("%v", failed);
    return {uint8_t{0}, failed};
  }
  Log().Info("GetFPGAFileAttr res.integrity :%v", res.Integrity);
  return res.Integrity;
}

}  // namespace corvane::hwcontroller::trellum::mcu
