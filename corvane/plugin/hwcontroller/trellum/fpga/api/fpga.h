// The FPGA command set (object "hwcontroller.trellum.fpga"): one operation per
// FPGA command, each one request to device type 0, index 0, with a reply.
//
//   zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> Fpga{
//       this, "hwcontroller.trellum.fpga"};
//   auto info = Fpga->GetFPGASelfCheckInfo();
//   if (!info.ok()) ...info.error()...;   // *info is zeroed on failure
#pragma once

#include <cstdint>
#include <string_view>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/udp/frame.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::fpga::api {

constexpr std::string_view ComponentID = "go.dravik.hwcontroller.trellum.fpga";
constexpr std::string_view ObjectName = "hwcontroller.trellum.fpga";

// Command codes.
inline constexpr uint32_t CodeFPGAMetric = 0x000B0000;  // metrics and self-check record
inline constexpr uint32_t CodeSmartScreenSource = 0x000B1000;
inline constexpr uint32_t CodeSmartScreenOsd = 0x00201000;
inline constexpr uint32_t CodeNoSignal = 0x00201020;

// The smart-screen on-screen display switch.
struct SmartScreenOsd {
  uint8_t Enable = 0;

  bool operator==(const SmartScreenOsd&) const = default;
  static constexpr std::string_view TypeName = "fpga.SmartScreenOsd";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Enable", &SmartScreenOsd::Enable, "")};
  }
};

class IFpga {
 public:
  virtual ~IFpga() = default;
  // The reply as it came; the caller decodes an FpgaState from its first body.
  virtual zel::Result<protocol::udp::Frame> GetFPGAMetric() = 0;
  // The self-check record of the reply's first body; zeroed on failure.
  virtual zel::Result<protocol::model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() = 0;
  // The reply as it came; the caller decodes a SourceState from its first body.
  virtual zel::Result<protocol::udp::Frame> GetFPGASmartScreenSource() = 0;
  // Sends the low byte of enable.
  virtual zel::Result<protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t enable) = 0;
  virtual zel::Error SetNoSignal(uint8_t value) = 0;
};

}  // namespace corvane::hwcontroller::trellum::fpga::api
