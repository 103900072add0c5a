#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"

#include <array>

#include "corvane/plugin/hwcontroller/trellum/internal/request.h"
#include "zel/format.h"

namespace corvane::hwcontroller::trellum::fpga {
namespace {

namespace pudp = protocol::udp;
namespace model = protocol::model;
using internal::ReplyTexts;

constexpr ReplyTexts kMetric{"GetFPGAMetric fpga SendMessage err :%v",
                             "GetFPGAMetric fpga WriteMessage errcode :%v", true};
constexpr ReplyTexts kOsd{"SetFPGASmartScreenOsd fpga SendMessage err :%v",
                          "SetFPGASmartScreenOsd fpga WriteMessage errcode :%v", true};
constexpr ReplyTexts kNoSignal{"SetNoSignal fpga SendMessage err :%v",
                               "SetNoSignal fpga WriteMessage errcode :%v", true};

}  // namespace

zel::Error Manager::OnReady() {
  logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Error("no default logger");
  return {};
}

template <class T>
zel::Result<pudp::Frame> Manager::Send(uint32_t code, int64_t packageMode, const T& param) {
  auto bodies = internal::Body(code, param);
  if (!bodies.ok()) return bodies.error();
  return UDP->SendMessage({.Code = code,
                           .DeviceType = pudp::DeviceTypeOfFPGA,
                           .DeviceIndex = 0,
                           .PackageMode = packageMode,
                           .IsNeedReply = pudp::Need},
                          std::move(*bodies));
}

zel::Result<pudp::Frame> Manager::GetFPGAMetric() {
  return internal::Checked(Send(api::CodeFPGAMetric, pudp::Read, model::FpgaState{}), kMetric,
                           Log());
}

zel::Result<model::FPGASelfCheckInfo> Manager::GetFPGASelfCheckInfo() {
  auto fail = [this](zel::Error err) -> zel::Result<model::FPGASelfCheckInfo> {
    Log().Error("sendFPGAMsg error:%s", err);
    return {model::FPGASelfCheckInfo{}, std::move(err)};
  };
  auto reply = Send(api::CodeFPGAMetric, pudp::Read, std::array<uint8_t, 26>{});
  if (!reply.ok()) {
    Log().Error("send FPGA Message err:%s", reply.error());
    return fail(reply.error());
  }
  Log().Info("get fpga response frame:%+v", *reply);
  if (uint16_t code = pudp::GetErrorCode(*reply); code != 0) {
    return fail(zel::Errorf("get fpga response error code:%d", code));
  }
  model::FPGASelfCheckInfo info;
  if (zel::Error err = pudp::DecodeUserData(reply->RequestBody.front().Data, info)) {
    Log().Error("decode user data err:%s", err);
    return fail(err);
  }
  Log().Info("get user data :%+v", info);
  return info;
}

zel::Result<pudp::Frame> Manager::GetFPGASmartScreenSource() {
  auto reply = Send(api::CodeSmartScreenSource, pudp::Read, model::SourceState{});
  if (!reply.ok()) {
    Log().Error("GetFPGASmartScreenSource fpga WriteMessage err :%v ", reply.error());
    return zel::Errorf("GetFPGASmartScreenSource fpga WriteMessage err :%v", reply.error());
  }
  if (reply->RequestBody.empty()) return zel::Error("GetFPGASmartScreenSource response failed");
  if (uint16_t code = reply->RequestBody.front().ErrorCode; code != 0) {
    return zel::Errorf("GetFPGASmartScreenSource fpga WriteMessage errcode :%v", code);
  }
  return reply;
}

zel::Result<pudp::Frame> Manager::SetFPGASmartScreenOsd(int64_t enable) {
  return internal::Checked(Send(api::CodeSmartScreenOsd, pudp::Write,
                                api::SmartScreenOsd{.Enable = static_cast<uint8_t>(enable)}),
                           kOsd, Log());
}

zel::Error Manager::SetNoSignal(uint8_t value) {
  return internal::Checked(Send(api::CodeNoSignal, pudp::Write, value), kNoSignal, Log()).error();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::fpga
