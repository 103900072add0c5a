// The MCU component: IMcu over the UDP transport.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/internal/request.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "zel/component.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::hwcontroller::trellum::mcu {

class Manager final : public zel::Component, public api::IMcu {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::hwcontroller::trellum::udp::api::IUDPHandler> UDP{
      this, "hwcontroller.trellum.udp"};

  zel::Error CalibrationBar(uint8_t index, uint16_t max, uint16_t min) override;
  zel::Error CloseMCUScreenSource(int64_t index) override;
  zel::Error CloseSmartScreenLogo() override;
  zel::Result<protocol::model::DeviceCheckInfo> DeviceCheckInfo(
      const protocol::model::DeviceCheckInfoRequest& req) override;
  zel::Result<protocol::model::DevicePowerInfo> DevicePowerInfo(
      const protocol::model::DeviceCheckInfoRequest& req) override;
  zel::Result<protocol::model::FileZoneReceiveRes> FileZoneReceive(
      protocol::model::FileZoneReceiveReq param) override;
  zel::Result<int64_t> GetBarPosition(uint8_t index) override;
  zel::Result<uint8_t> GetFPGAFileAttr() override;
  zel::Result<protocol::model::IOStateRes> GetIOStates(api::MCUIOIndex index) override;
  zel::Result<protocol::model::SourceTimingMcuData> GetTimingByInterfaceID(
      protocol::model::MCUTimingQueryData req) override;
  zel::Error HWControl(int64_t sectionType, int64_t sectionIndex, int64_t cmd) override;
  zel::Error KeyboardControl(protocol::model::KeyboardControl param) override;
  zel::Error MouseControl(protocol::model::KVMMouseControl param) override;
  zel::Error ResetIC() override;
  zel::Error SendSinglePackage(protocol::model::UpgradeSinglePackage pkg) override;
  zel::Error SendTakeOverInfo(int64_t index, int64_t mode, int64_t position) override;
  zel::Error SendToMCUControlTBar(uint8_t enable) override;
  zel::Error SendUpgradeDescribe(protocol::model::UpgradeDescribe describe) override;
  zel::Error SetFanSpeed(uint8_t ratio) override;
  zel::Error SetMcuLight(std::vector<protocol::model::LightMcu> lightMcu,
                         int64_t deviceIndex) override;
  zel::Error SetMcuMultiLightControl(protocol::model::MultiLightControlMCU param,
                                     int64_t deviceIndex) override;
  zel::Error SetMcuScreenSource(int64_t index, int64_t sourceID,
                                protocol::model::LayerParam enable) override;
  zel::Error SetMcuSmartScreenCopyToMainScreen(int64_t sourceID) override;
  zel::Error SetTimeCodeParam(protocol::model::TimeCodeInfo info, bool controlValid, bool typeValid,
                              bool paramValid) override;
  bool SupportTimeCode() override;

  // Probes for a time-code MCU (done once at run).
  void InitTimeCodeSupport();
  // Replaces the pauses between the time-code tries (tests).
  void SetSleeper(std::function<void(std::chrono::seconds)> sleep) { sleep_ = std::move(sleep); }

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  zel::ILogger& Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }

  // One frame of `bodies` to the MCU of `index`.
  zel::Result<protocol::udp::Frame> SendBodies(
      uint32_t code, int64_t index, int64_t mode,
      std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms = {});
  // One frame with one body of `code` holding `param`.
  template <class T>
  zel::Result<protocol::udp::Frame> Send(
      uint32_t code, int64_t index, int64_t mode, const T& param,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms = {});
  // The window record of command 0x40000000.
  zel::Error SendWindow(const protocol::model::SmartScreenSourceLayoutParam& param,
                        std::string_view sendFailed, std::string_view codeFailed);
  // The device and power information queries share the request.
  template <class R>
  zel::Result<R> CheckInfo(const protocol::model::DeviceCheckInfoRequest& req);
  bool UpgradeRunning();

  zel::LoggerPtr logger_;
  std::atomic<bool> supportTimeCode_{false};
  std::function<void(std::chrono::seconds)> sleep_;
};

template <class T>
zel::Result<protocol::udp::Frame> Manager::Send(
    uint32_t code, int64_t index, int64_t mode, const T& param,
    const std::vector<protocol::model::McuConnMechanism>& mechanisms) {
  auto bodies = trellum::internal::Body(code, param);
  if (!bodies.ok()) return bodies.error();
  return SendBodies(code, index, mode, std::move(*bodies), mechanisms);
}

std::shared_ptr<zel::IMessageHandler> New();
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::mcu
