// The console's hardware firmware upgrade (object
// "servicehandler.trellum.upgrade"): flashes the FPGA, the MIDI and
// time-code MCUs (through the main MCU) and the main MCU (with the outside
// flashing tool) from an upgrade package on the console PC.
//
// Clients reach it only through commands:
//   1007 start a run: data model::TrellumUpgradeFilepath; reply data the path
//   1008 progress: reply data model::UpgradeRate
//   1009 serial connection present: reply data {"status": 1 or 0}
//   1010 firmware versions: reply data {"list": [model::UpgradeVersionInfo ...]}
//   1011 integrity of the FPGA image behind the main MCU: reply data uint8_t
// and follow a run through pushes of the progress record under tag 0x101201.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/model/console.h"
#include "zel/list.h"
#include "zel/record.h"

namespace corvane::servicehandler::trellum::upgrade::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.upgrade";
constexpr std::string_view ObjectName = "servicehandler.trellum.upgrade";

// Commands handled.
inline constexpr uint32_t CommandUpgrade = 1007;
inline constexpr uint32_t CommandGetProgress = 1008;
inline constexpr uint32_t CommandGetDetectionStatus = 1009;
inline constexpr uint32_t CommandGetVersion = 1010;
inline constexpr uint32_t CommandGetFPGAFileAttr = 1011;

// Events sent.
inline constexpr uint32_t EventUpgradeStart = 1002;     // posted, no data: state polling off
inline constexpr uint32_t EventUpgradeFailed = 1003;    // posted, data the failure text
inline constexpr uint32_t EventUpgradeFinished = 1004;  // posted, no data: the run's last act
inline constexpr uint32_t EventUpgradeMainMCU = 1005;   // sent (AttentionErrorMsg), data bool

// Tag of the progress push.
inline constexpr uint32_t TagUpgradeProgress = 0x101201;

// Reply data of 1009.
struct DetectionStatus {
  int64_t Status = 0;  // 1: the serial connection for flashing is there

  bool operator==(const DetectionStatus&) const = default;
  static constexpr std::string_view TypeName = "upgrade.DetectionStatus";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Status", &DetectionStatus::Status, "status")};
  }
};

// Reply data of 1010: software, then hardware, then operating-system versions.
struct VersionList {
  zel::List<protocol::model::UpgradeVersionInfo> List;

  bool operator==(const VersionList&) const = default;
  static constexpr std::string_view TypeName = "upgrade.VersionList";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("List", &VersionList::List, "list")};
  }
};

}  // namespace corvane::servicehandler::trellum::upgrade::api
