// The serial-port component: finds the main MCU's text console among the
// PC's serial ports, keeps it open and copies what it prints into its own log.
//
//   zel::Inject<corvane::hwcontroller::trellum::serial::api::ISerial> Serial{
//       this, "hwcontroller.trellum.serial"};
//
// Event 1005 (sent with zel::AttentionErrorMsg), data true: the kept ports are
// closed for the outside flashing tool; false: every port is probed again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::serial::api {

constexpr std::string_view ComponentID = "go.corvane.hwcontroller.trellum.serial";
constexpr std::string_view ObjectName = "hwcontroller.trellum.serial";

// The event of the main MCU's upgrade (data: bool).
inline constexpr uint32_t EventUpgradeMainMCU = 1005;

class ISerial {
 public:
  virtual ~ISerial() = default;
  // Closes every kept port, in order; stops at the first close that fails.
  virtual zel::Error ClosePorts() = 0;
  // Opens every kept port again (20 tries, 1 s apart, each).
  virtual zel::Error OpenPorts() = 0;
  // Writes to the first kept port of that name; a name not kept writes nothing.
  virtual zel::Error WriteMessage(const std::string& portName,
                                  const std::vector<uint8_t>& data) = 0;
};

}  // namespace corvane::hwcontroller::trellum::serial::api
