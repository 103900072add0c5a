// KVM presets and screens, and the mouse position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::protocol::model {

struct KVMScreen {
  int64_t ID = 0;
  int64_t PresetID = 0;
  int64_t ScreenIndex = 0;
  int64_t ScreenWidth = 0;
  int64_t ScreenHeight = 0;

  bool operator==(const KVMScreen&) const = default;
  static constexpr std::string_view TypeName = "model.KVMScreen";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &KVMScreen::ID, "id"),
        zel::Field("PresetID", &KVMScreen::PresetID, "presetID"),
        zel::Field("ScreenIndex", &KVMScreen::ScreenIndex, "screenIndex"),
        zel::Field("ScreenWidth", &KVMScreen::ScreenWidth, "screenWidth"),
        zel::Field("ScreenHeight", &KVMScreen::ScreenHeight, "screenHeight"),
    };
  }
};

struct KVMPresetInfo {
  std::string Name;
  int64_t Source = 0;
  int64_t MainScreenIndex = 0;
  zel::List<KVMScreen> MediaScreens;

  bool operator==(const KVMPresetInfo&) const = default;
  static constexpr std::string_view TypeName = "model.KVMPresetInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Name", &KVMPresetInfo::Name, "name"),
        zel::Field("Source", &KVMPresetInfo::Source, "source"),
        zel::Field("MainScreenIndex", &KVMPresetInfo::MainScreenIndex, "mainScreenIndex"),
        zel::Field("MediaScreens", &KVMPresetInfo::MediaScreens, "mediaScreens"),
    };
  }
};

struct KVMPreset {
  int64_t ID = 0;
  int64_t Active = 0;
  int64_t PoolIndex = 0;
  model::KVMPresetInfo KVMPresetInfo;

  bool operator==(const KVMPreset&) const = default;
  static constexpr std::string_view TypeName = "model.KVMPreset";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &KVMPreset::ID, "id"),
        zel::Field("Active", &KVMPreset::Active, "active"),
        zel::Field("PoolIndex", &KVMPreset::PoolIndex, "poolIndex"),
        zel::Embed("KVMPresetInfo", &KVMPreset::KVMPresetInfo),
    };
  }
};

struct KVMPresetQuery {
  zel::List<int64_t> IDs;
  int64_t Active = 0;

  bool operator==(const KVMPresetQuery&) const = default;
  static constexpr std::string_view TypeName = "model.KVMPresetQuery";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("IDs", &KVMPresetQuery::IDs, "ids"),
        zel::Field("Active", &KVMPresetQuery::Active, "active"),
    };
  }
};

struct ActiveKVMPresetDto {
  int64_t ID = 0;
  int64_t Active = 0;

  bool operator==(const ActiveKVMPresetDto&) const = default;
  static constexpr std::string_view TypeName = "model.ActiveKVMPresetDto";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &ActiveKVMPresetDto::ID, "id"),
        zel::Field("Active", &ActiveKVMPresetDto::Active, "active"),
    };
  }
};

struct MousePoint {
  int64_t X = 0;
  int64_t Y = 0;

  bool operator==(const MousePoint&) const = default;
  static constexpr std::string_view TypeName = "model.MousePoint";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("X", &MousePoint::X, "x"),
        zel::Field("Y", &MousePoint::Y, "y"),
    };
  }
};

}  // namespace corvane::protocol::model
