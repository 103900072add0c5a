// The UDP transport to the console's FPGA and MCU board.
//
// One listening socket receives every reply and report of both processors; one
// dialled socket per processor sends the requests. One FPGA request and one
// MCU request run at a time; a reply goes to the waiting request of its
// processor by the frame's device type. Report frames (bit 0x10 of the body
// head's Mix byte) are posted as events whose code is the command code of the
// frame's first request body, data the decoded udp::Frame, source ObjectName.
//
//   zel::Inject<corvane::hwcontroller::trellum::udp::api::IUDPHandler> UDP{
//       this, "hwcontroller.trellum.udp"};
//   auto bodies = protocol::udp::EncodeFrameRequestBody(0xF1001000, model::IOStateReq{1});
//   auto reply = UDP->SendMessage({.Code = 0xF1001000, .DeviceType = 1, .IsNeedReply = 1},
//                                 std::move(*bodies));
//   if (!reply.ok()) ...reply.error()...;
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/media.h"
#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/udp/frame.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::udp::api {

constexpr std::string_view ComponentID = "go.corvane.hwcontroller.trellum.udp";
constexpr std::string_view ObjectName = "hwcontroller.trellum.udp";

// Event posted by the network-adapter service when the host's adapters change.
inline constexpr uint32_t EventNetAdapterChanged = 1011;

// The component's initParm. A missing key leaves its zero value.
struct Config {
  int64_t ListenPort = 0;
  int64_t SendPort = 0;
  std::string FpgaIP;
  std::string McuIP;
  std::string LocalIP;  // kept, not used
  int64_t QuorinPort = 0;
  std::vector<int64_t> BoardCastPorts;
  bool EnableUnitTest = false;

  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "udp.Config";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ListenPort", &Config::ListenPort, "listenPort"),
        zel::Field("SendPort", &Config::SendPort, "sendPort"),
        zel::Field("FpgaIP", &Config::FpgaIP, "fpgaIP"),
        zel::Field("McuIP", &Config::McuIP, "mcuIP"),
        zel::Field("LocalIP", &Config::LocalIP, "localIP"),
        zel::Field("QuorinPort", &Config::QuorinPort, "quorinPort"),
        zel::Field("BoardCastPorts", &Config::BoardCastPorts, "boardCastPorts"),
        zel::Field("EnableUnitTest", &Config::EnableUnitTest, "enableUnitTest"),
    };
  }
};

class IUDPHandler {
 public:
  virtual ~IUDPHandler() = default;

  // Sends one request through every media-server socket to extra's address.
  virtual zel::Error SendQuorinMessage(const protocol::model::TLVFrame& frame,
                                       const protocol::model::Extra& extra) = 0;

  // One request to the FPGA (header.DeviceType 0) or the MCU board (1) and its
  // reply as decoded. The bodies must not be empty. Exactly one mechanism
  // replaces the MCU's 3 s time-out and 3 tries (ignored for the FPGA). The
  // reply's error codes are left to the caller (protocol::udp::GetErrorCode).
  // A request with IsNeedReply 0, or to another device type, gives an empty
  // frame.
  virtual zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms) = 0;

  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies) {
    return SendMessage(header, std::move(bodies), {});
  }
};

}  // namespace corvane::hwcontroller::trellum::udp::api
