// An IMcu whose every request fails with "not used by this test": a test
// double derives from it and overrides only the requests its service makes.
#pragma once

#include <vector>

#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"

namespace corvane::hwcontroller::trellum::testing {

class UnusedMcu : public mcu::api::IMcu {
 public:
  zel::Error CalibrationBar(uint8_t, uint16_t, uint16_t) override { return No(); }
  zel::Error CloseMCUScreenSource(int64_t) override { return No(); }
  zel::Error CloseSmartScreenLogo() override { return No(); }
  zel::Result<protocol::model::DeviceCheckInfo> DeviceCheckInfo(
      const protocol::model::DeviceCheckInfoRequest&) override {
    return No();
  }
  zel::Result<protocol::model::DevicePowerInfo> DevicePowerInfo(
      const protocol::model::DeviceCheckInfoRequest&) override {
    return No();
  }
  zel::Result<protocol::model::FileZoneReceiveRes> FileZoneReceive(
      protocol::model::FileZoneReceiveReq) override {
    return No();
  }
  zel::Result<int64_t> GetBarPosition(uint8_t) override { return No(); }
  zel::Result<uint8_t> GetFPGAFileAttr() override { return No(); }
  zel::Result<protocol::model::IOStateRes> GetIOStates(mcu::api::MCUIOIndex) override {
    return No();
  }
  zel::Result<protocol::model::SourceTimingMcuData> GetTimingByInterfaceID(
      protocol::model::MCUTimingQueryData) override {
    return No();
  }
  zel::Error HWControl(int64_t, int64_t, int64_t) override { return No(); }
  zel::Error KeyboardControl(protocol::model::KeyboardControl) override { return No(); }
  zel::Error MouseControl(protocol::model::KVMMouseControl) override { return No(); }
  zel::Error ResetIC() override { return No(); }
  zel::Error SendSinglePackage(protocol::model::UpgradeSinglePackage) override { return No(); }
  zel::Error SendTakeOverInfo(int64_t, int64_t, int64_t) override { return No(); }
  zel::Error SendToMCUControlTBar(uint8_t) override { return No(); }
  zel::Error SendUpgradeDescribe(protocol::model::UpgradeDescribe) override { return No(); }
  zel::Error SetFanSpeed(uint8_t) override { return No(); }
  zel::Error SetMcuLight(std::vector<protocol::model::LightMcu>, int64_t) override { return No(); }
  zel::Error SetMcuMultiLightControl(protocol::model::MultiLightControlMCU, int64_t) override {
    return No();
  }
  zel::Error SetMcuScreenSource(int64_t, int64_t, protocol::model::LayerParam) override {
    return No();
  }
  zel::Error SetMcuSmartScreenCopyToMainScreen(int64_t) override { return No(); }
  zel::Error SetTimeCodeParam(protocol::model::TimeCodeInfo, bool, bool, bool) override {
    return No();
  }
  bool SupportTimeCode() override { return false; }

 protected:
  static zel::Error No() { return zel::Error("not used by this test"); }
};

}  // namespace corvane::hwcontroller::trellum::testing
