// PTZ cameras ("signals") with their presets and movement commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/model/messages.h"
#include "zel/record.h"

namespace corvane::protocol::model {

struct PtzSignalID {
  int64_t SignalID = 0;

  bool operator==(const PtzSignalID&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalID";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("SignalID", &PtzSignalID::SignalID, "signalId")};
  }
};

struct PtzSignalBase {
  std::string Name;
  std::string IP;
  int64_t Port = 0;
  int64_t Speed = 0;

  bool operator==(const PtzSignalBase&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalBase";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Name", &PtzSignalBase::Name, "name"),
        zel::Field("IP", &PtzSignalBase::IP, "ip"),
        zel::Field("Port", &PtzSignalBase::Port, "port"),
        zel::Field("Speed", &PtzSignalBase::Speed, "speed"),
    };
  }
};

// A camera with its account and password.
struct PtzSignal {
  std::string Account;
  std::string Password;
  model::PtzSignalBase PtzSignalBase;

  bool operator==(const PtzSignal&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignal";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Account", &PtzSignal::Account, "account"),
        zel::Field("Password", &PtzSignal::Password, "password"),
        zel::Embed("PtzSignalBase", &PtzSignal::PtzSignalBase),
    };
  }
};

struct PtzSignalInfo {
  model::PtzSignal PtzSignal;
  model::PtzSignalID PtzSignalID;

  bool operator==(const PtzSignalInfo&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignal", &PtzSignalInfo::PtzSignal),
        zel::Embed("PtzSignalID", &PtzSignalInfo::PtzSignalID),
    };
  }
};

struct PtzSignalThumb {
  int64_t Status = 0;
  model::PtzSignalInfo PtzSignalInfo;

  bool operator==(const PtzSignalThumb&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalThumb";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Status", &PtzSignalThumb::Status, "status"),
        zel::Embed("PtzSignalInfo", &PtzSignalThumb::PtzSignalInfo),
    };
  }
};

struct PtzSignalThumbList {
  model::PageData PageData;
  zel::List<PtzSignalThumb> List;

  bool operator==(const PtzSignalThumbList&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalThumbList";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PageData", &PtzSignalThumbList::PageData),
        zel::Field("List", &PtzSignalThumbList::List, "list"),
    };
  }
};

struct PtzPresetToken {
  std::string PresetToken;

  bool operator==(const PtzPresetToken&) const = default;
  static constexpr std::string_view TypeName = "model.PtzPresetToken";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("PresetToken", &PtzPresetToken::PresetToken, "presetToken")};
  }
};

struct PtzPresetBase {
  model::PtzSignalID PtzSignalID;
  int64_t Order = 0;
  std::string Name;

  bool operator==(const PtzPresetBase&) const = default;
  static constexpr std::string_view TypeName = "model.PtzPresetBase";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignalID", &PtzPresetBase::PtzSignalID),
        zel::Field("Order", &PtzPresetBase::Order, "order"),
        zel::Field("Name", &PtzPresetBase::Name, "name"),
    };
  }
};

struct PtzPreset {
  model::PtzPresetBase PtzPresetBase;
  model::PtzPresetToken PtzPresetToken;

  bool operator==(const PtzPreset&) const = default;
  static constexpr std::string_view TypeName = "model.PtzPreset";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzPresetBase", &PtzPreset::PtzPresetBase),
        zel::Embed("PtzPresetToken", &PtzPreset::PtzPresetToken),
    };
  }
};

struct PtzPresetApply {
  model::PtzSignalID PtzSignalID;
  int64_t Order = 0;

  bool operator==(const PtzPresetApply&) const = default;
  static constexpr std::string_view TypeName = "model.PtzPresetApply";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignalID", &PtzPresetApply::PtzSignalID),
        zel::Field("Order", &PtzPresetApply::Order, "order"),
    };
  }
};

struct PtzFuncSupport {
  int64_t AzimuthSupport = 0;
  int64_t ApertureSupport = 0;
  int64_t ZoomSupport = 0;
  int64_t FocusSupport = 0;
  int64_t SpeedSupport = 0;
  int64_t OnvifSupport = 0;

  bool operator==(const PtzFuncSupport&) const = default;
  static constexpr std::string_view TypeName = "model.PtzFuncSupport";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("AzimuthSupport", &PtzFuncSupport::AzimuthSupport, "azimuthSupport"),
        zel::Field("ApertureSupport", &PtzFuncSupport::ApertureSupport, "apertureSupport"),
        zel::Field("ZoomSupport", &PtzFuncSupport::ZoomSupport, "zoomSupport"),
        zel::Field("FocusSupport", &PtzFuncSupport::FocusSupport, "focusSupport"),
        zel::Field("SpeedSupport", &PtzFuncSupport::SpeedSupport, "speedSupport"),
        zel::Field("OnvifSupport", &PtzFuncSupport::OnvifSupport, "onvifSupport"),
    };
  }
};

// Written as one flat object: "status", the members of PtzSignal and
// "signalId", then "presets" and "funcSupport".
struct PtzSignalDetail {
  model::PtzSignalThumb PtzSignalThumb;
  zel::List<PtzPreset> Presets;
  PtzFuncSupport FuncSupport;

  bool operator==(const PtzSignalDetail&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalDetail";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignalThumb", &PtzSignalDetail::PtzSignalThumb),
        zel::Field("Presets", &PtzSignalDetail::Presets, "presets"),
        zel::Field("FuncSupport", &PtzSignalDetail::FuncSupport, "funcSupport"),
    };
  }
};

struct PtzSignalDetailList {
  model::PageData PageData;
  zel::List<PtzSignalDetail> List;

  bool operator==(const PtzSignalDetailList&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalDetailList";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PageData", &PtzSignalDetailList::PageData),
        zel::Field("List", &PtzSignalDetailList::List, "list"),
    };
  }
};

struct PtzSignalQuery {
  model::PtzSignalThumb PtzSignalThumb;
  int64_t Limit = 0;
  int64_t Page = 0;

  bool operator==(const PtzSignalQuery&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalQuery";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignalThumb", &PtzSignalQuery::PtzSignalThumb),
        zel::Field("Limit", &PtzSignalQuery::Limit, "limit"),
        zel::Field("Page", &PtzSignalQuery::Page, "page"),
    };
  }
};

// A movement command; `Command` is one of the directions below.
struct PtzSignalControl {
  model::PtzSignalID PtzSignalID;
  int64_t Speed = 0;
  int64_t Command = 0;

  bool operator==(const PtzSignalControl&) const = default;
  static constexpr std::string_view TypeName = "model.PtzSignalControl";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("PtzSignalID", &PtzSignalControl::PtzSignalID),
        zel::Field("Speed", &PtzSignalControl::Speed, "speed"),
        zel::Field("Command", &PtzSignalControl::Command, "command"),
    };
  }
};

// Directions.
inline constexpr int64_t Stop = 0;
inline constexpr int64_t DirectionUp = 1;
inline constexpr int64_t DirectionRight = 2;
inline constexpr int64_t DirectionDown = 3;
inline constexpr int64_t DirectionLeft = 4;
inline constexpr int64_t DirectionBigZoom = 5;
inline constexpr int64_t DirectionSmallZoom = 6;
inline constexpr int64_t DirectionBigIris = 7;
inline constexpr int64_t DirectionSmallIris = 8;
inline constexpr int64_t DirectionBigFocus = 9;
inline constexpr int64_t DirectionSmallFocus = 10;
inline constexpr int64_t DirectionLeftUp = 11;
inline constexpr int64_t DirectionLeftDown = 12;
inline constexpr int64_t DirectionRightUp = 13;
inline constexpr int64_t DirectionRightDown = 14;

inline constexpr int64_t TapPosition = 7;
inline constexpr int64_t PtzPresetMaxSize = 10000;
inline constexpr int64_t PtzTimeInterval = 30;
inline constexpr int64_t InvalidPtzSignalID = 0;

}  // namespace corvane::protocol::model
