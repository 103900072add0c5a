// The rows of the user database's 18 tables. Each record names its table and
// lists its columns (name, SQLite type as declared, options) for the mapper
// (pellum/sql/orm); the data-access objects convert them to and from the
// shared records field by field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pellum/sql/orm/orm.h"

namespace corvane::datacenter::manager::internal::userdata::model {

namespace orm = pellum::sql::orm;

// Table t_light: one row per panel light.
struct TLight {
  int64_t ID = 0;
  int64_t CreatedAt = 0;
  int64_t Type = 0;
  int64_t Index = 0;
  int64_t OnOff = 0;
  int64_t Brightness = 0;
  int64_t ColorR = 0;
  int64_t ColorG = 0;
  int64_t ColorB = 0;

  bool operator==(const TLight&) const = default;
  static constexpr std::string_view TableName = "t_light";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &TLight::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &TLight::CreatedAt, "integer", orm::CreateTime),
        orm::Col("type", &TLight::Type, "int(11)"),
        orm::Col("index", &TLight::Index, "int(11)"),
        orm::Col("on_off", &TLight::OnOff, "int(11)"),
        orm::Col("brightness", &TLight::Brightness, "int(11)"),
        orm::Col("color_r", &TLight::ColorR, "int(11)"),
        orm::Col("color_g", &TLight::ColorG, "int(11)"),
        orm::Col("color_b", &TLight::ColorB, "int(11)"),
    };
  }
};

// Table t_time: the time zone and hour mode, one row.
struct TTime {
  int64_t ID = 0;
  int64_t CreatedAt = 0;
  int64_t Timezone = 0;
  int64_t HourMode = 0;

  bool operator==(const TTime&) const = default;
  static constexpr std::string_view TableName = "t_time";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &TTime::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &TTime::CreatedAt, "integer", orm::CreateTime),
        orm::Col("timezone", &TTime::Timezone, "int(11)"),
        orm::Col("hour_mode", &TTime::HourMode, "int(11)"),
    };
  }
};

// Table t_key_function: the key functions.
struct KeyFunction {
  int64_t ID = 0;
  std::string CreatedAt;
  int64_t Key = 0;
  int64_t Type = 0;
  int64_t Operation = 0;
  int64_t Mode = 0;
  std::string Command;
  int64_t Action = 0;

  bool operator==(const KeyFunction&) const = default;
  static constexpr std::string_view TableName = "t_key_function";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &KeyFunction::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &KeyFunction::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("key", &KeyFunction::Key, "integer"),
        orm::Col("type", &KeyFunction::Type, "integer"),
        orm::Col("operation", &KeyFunction::Operation, "integer"),
        orm::Col("mode", &KeyFunction::Mode, "integer"),
        orm::Col("command", &KeyFunction::Command, "text"),
        orm::Col("action", &KeyFunction::Action, "integer"),
    };
  }
};

// Table t_key_binding: bindings of panel keys to objects of a device.
struct KeyBinding {
  int64_t ID = 0;
  std::string CreatedAt;
  std::string SN;
  int64_t Key = 0;
  int64_t ObjectID = 0;
  int64_t RelationID = 0;
  int64_t RelationType = 0;
  int64_t Type = 0;
  std::string Content;
  int64_t State = 0;
  std::string Icon;
  int64_t Page = 0;
  int64_t DeviceRegionState = 0;

  bool operator==(const KeyBinding&) const = default;
  static constexpr std::string_view TableName = "t_key_binding";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &KeyBinding::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &KeyBinding::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("sn", &KeyBinding::SN, "text"),
        orm::Col("key", &KeyBinding::Key, "integer"),
        orm::Col("object_id", &KeyBinding::ObjectID, "integer"),
        orm::Col("relation_id", &KeyBinding::RelationID, "integer"),
        orm::Col("relation_type", &KeyBinding::RelationType, "integer"),
        orm::Col("type", &KeyBinding::Type, "integer"),
        orm::Col("content", &KeyBinding::Content, "text"),
        orm::Col("state", &KeyBinding::State, "integer"),
        orm::Col("icon", &KeyBinding::Icon, "text"),
        orm::Col("page", &KeyBinding::Page, "integer"),
        orm::Col("device_region_state", &KeyBinding::DeviceRegionState, "integer"),
    };
  }
  // The natural keys a save looks its row up by: (sn, object_id, type) of a
  // key binding, (key, type, page) of a media-program binding. The reads by
  // device (sn first) use the first one too. The upgrade scripts of 1.0.1
  // make the same two indexes in databases of earlier versions.
  static constexpr auto Indexes() {
    return std::array{orm::Index{"idx_key_binding_sn_object", "sn, object_id, type"},
                      orm::Index{"idx_key_binding_key_page", "key, type, page"}};
  }
};

// Table t_smartscreen_source: one row per smart-screen source.
struct TSmartscreenSource {
  int64_t ID = 0;
  int64_t CreatedAt = 0;
  int64_t SourceID = 0;
  int64_t Selected = 0;

  bool operator==(const TSmartscreenSource&) const = default;
  static constexpr std::string_view TableName = "t_smartscreen_source";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &TSmartscreenSource::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &TSmartscreenSource::CreatedAt, "integer", orm::CreateTime),
        orm::Col("source_id", &TSmartscreenSource::SourceID, "int(11)", orm::Unique),
        orm::Col("selected", &TSmartscreenSource::Selected, "int(11)"),
    };
  }
};

// Table t_key_skin: the key skin, one row.
struct TKeySkin {
  int64_t PK = 0;
  int64_t Skin = 0;

  bool operator==(const TKeySkin&) const = default;
  static constexpr std::string_view TableName = "t_key_skin";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("pk", &TKeySkin::PK, "integer", orm::PrimaryKey),
        orm::Col("skin", &TKeySkin::Skin, "int(11)"),
    };
  }
};

// Table t_smartscreen_staticpicture_polling_setting: the picture polling setting, one row.
struct SmartScreenStaticPicturePollingSetting {
  int64_t PK = 0;
  int64_t StartID = 0;
  int64_t Enable = 0;
  int64_t SwitchingSpeed = 0;
  int64_t SwitchingEffect = 0;

  bool operator==(const SmartScreenStaticPicturePollingSetting&) const = default;
  static constexpr std::string_view TableName = "t_smartscreen_staticpicture_polling_setting";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("pk", &SmartScreenStaticPicturePollingSetting::PK, "integer", orm::PrimaryKey),
        orm::Col("start_id", &SmartScreenStaticPicturePollingSetting::StartID, "integer"),
        orm::Col("enable", &SmartScreenStaticPicturePollingSetting::Enable, "integer"),
        orm::Col("switching_speed", &SmartScreenStaticPicturePollingSetting::SwitchingSpeed,
                 "integer"),
        orm::Col("switching_effect", &SmartScreenStaticPicturePollingSetting::SwitchingEffect,
                 "integer"),
    };
  }
};

// Table t_smartscreen_staticpicture_list: one row per uploaded picture.
struct SmartScreenStaticPicture {
  int64_t ID = 0;
  int64_t Order = 0;
  std::string ServicePath;
  std::string AbsolutePath;

  bool operator==(const SmartScreenStaticPicture&) const = default;
  static constexpr std::string_view TableName = "t_smartscreen_staticpicture_list";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &SmartScreenStaticPicture::ID, "integer", orm::PrimaryKey),
        orm::Col("order", &SmartScreenStaticPicture::Order, "integer"),
        orm::Col("service_path", &SmartScreenStaticPicture::ServicePath, "text"),
        orm::Col("absolute_path", &SmartScreenStaticPicture::AbsolutePath, "text"),
    };
  }
};

// Table t_ethernet: the Ethernet mode, one row.
struct TEthernet {
  int64_t PK = 0;
  int64_t Mode = 1;

  bool operator==(const TEthernet&) const = default;
  static constexpr std::string_view TableName = "t_ethernet";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("pk", &TEthernet::PK, "integer", orm::PrimaryKey),
        orm::Col("mode", &TEthernet::Mode, "int(11)", 0, "1"),
    };
  }
};

// Table t_time_code: the last time-code state, one row.
struct TimeCode {
  int64_t ID = 0;
  std::string UpdateAt;
  int64_t SelectedSource = 0;
  std::string Code;  // time_code
  int64_t Status = 0;
  std::string CaptureTime;
  std::string StartTime;
  std::string EndTime;
  std::string UserBit;
  int64_t FPS = 0;
  int64_t IsFrameDisplay = 0;
  int64_t IsKeepOutput = 0;

  bool operator==(const TimeCode&) const = default;
  static constexpr std::string_view TableName = "t_time_code";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &TimeCode::ID, "integer", orm::PrimaryKey),
        orm::Col("update_at", &TimeCode::UpdateAt, "datetime"),
        orm::Col("selected_source", &TimeCode::SelectedSource, "integer"),
        orm::Col("time_code", &TimeCode::Code, "text"),
        orm::Col("status", &TimeCode::Status, "integer"),
        orm::Col("capture_time", &TimeCode::CaptureTime, "text"),
        orm::Col("start_time", &TimeCode::StartTime, "text"),
        orm::Col("end_time", &TimeCode::EndTime, "text"),
        orm::Col("user_bit", &TimeCode::UserBit, "text"),
        orm::Col("fps", &TimeCode::FPS, "integer"),
        orm::Col("is_frame_display", &TimeCode::IsFrameDisplay, "integer"),
        orm::Col("is_keep_output", &TimeCode::IsKeepOutput, "integer"),
    };
  }
};

// Table t_signal: one row per PTZ camera.
struct Signal {
  int64_t ID = 0;
  std::string CreatedAt;
  std::string Name;
  std::string IP;
  int64_t Port = 0;
  std::string Account;
  std::string Password;
  int64_t Speed = 0;

  bool operator==(const Signal&) const = default;
  static constexpr std::string_view TableName = "t_signal";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &Signal::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &Signal::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("name", &Signal::Name, "longtext"),
        orm::Col("ip", &Signal::IP, "longtext"),
        orm::Col("port", &Signal::Port, "int(11)"),
        orm::Col("account", &Signal::Account, "longtext"),
        orm::Col("password", &Signal::Password, "longtext"),
        orm::Col("speed", &Signal::Speed, "int(11)"),
    };
  }
};

// Table t_ptz_preset: one row per camera preset.
struct PtzPreset {
  int64_t ID = 0;
  std::string CreatedAt;
  int64_t SignalID = 0;
  int64_t Order = 0;
  std::string Name;
  std::string PresetToken;

  bool operator==(const PtzPreset&) const = default;
  static constexpr std::string_view TableName = "t_ptz_preset";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &PtzPreset::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &PtzPreset::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("signal_id", &PtzPreset::SignalID, "int(11)"),
        orm::Col("order", &PtzPreset::Order, "int(11)"),
        orm::Col("name", &PtzPreset::Name, "longtext"),
        orm::Col("preset_token", &PtzPreset::PresetToken, "longtext"),
    };
  }
};

// Table t_sys_info: the schema version, at most one row.
struct TSysInfo {
  int64_t ID = 0;
  std::string Version;

  bool operator==(const TSysInfo&) const = default;
  static constexpr std::string_view TableName = "t_sys_info";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &TSysInfo::ID, "integer", orm::PrimaryKey),
        orm::Col("version", &TSysInfo::Version, "varchar(20)", orm::Unique),
    };
  }
};

// Table t_media_program: programs of the media servers.
struct MediaProgram {
  int64_t ID = 0;
  std::string CreatedAt;
  int64_t ServerID = 0;
  std::string ProgramName;
  int64_t ProgramID = 0;
  int64_t ProgramIndex = 0;
  std::string IconURL;
  int64_t Empty = 0;

  bool operator==(const MediaProgram&) const = default;
  static constexpr std::string_view TableName = "t_media_program";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &MediaProgram::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &MediaProgram::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("server_id", &MediaProgram::ServerID, "int(11)"),
        orm::Col("program_name", &MediaProgram::ProgramName, "longtext"),
        orm::Col("program_id", &MediaProgram::ProgramID, "int(11)"),
        orm::Col("program_index", &MediaProgram::ProgramIndex, "int(11)"),
        orm::Col("icon_url", &MediaProgram::IconURL, "longtext"),
        orm::Col("empty", &MediaProgram::Empty, "int(11)"),
    };
  }
};

// Table t_media: one row per media server; its programs through server_id.
struct Media {
  int64_t ID = 0;
  std::string CreatedAt;
  std::string Name;
  int64_t Type = 0;
  int64_t State = 0;
  std::string IP;
  int64_t Port = 0;
  std::string Version;
  std::string HostName;
  std::vector<MediaProgram> Programs;

  bool operator==(const Media&) const = default;
  static constexpr std::string_view TableName = "t_media";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &Media::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &Media::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("name", &Media::Name, "longtext"),
        orm::Col("type", &Media::Type, "int(11)"),
        orm::Col("state", &Media::State, "int(11)"),
        orm::Col("ip", &Media::IP, "longtext"),
        orm::Col("port", &Media::Port, "int(11)"),
        orm::Col("version", &Media::Version, "longtext"),
        orm::Col("host_name", &Media::HostName, "longtext"),
    };
  }
  static constexpr auto Relations() {
    return std::tuple{orm::HasMany("Programs", &Media::Programs, "server_id")};
  }
};

// Table t_kvm_screen: screens of the KVM presets.
struct KVMScreen {
  int64_t ID = 0;
  std::string CreatedAt;
  int64_t PresetID = 0;
  int64_t ScreenIndex = 0;
  int64_t ScreenWidth = 0;
  int64_t ScreenHeight = 0;

  bool operator==(const KVMScreen&) const = default;
  static constexpr std::string_view TableName = "t_kvm_screen";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &KVMScreen::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &KVMScreen::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("preset_id", &KVMScreen::PresetID, "int(11)"),
        orm::Col("screen_index", &KVMScreen::ScreenIndex, "int(11)"),
        orm::Col("screen_width", &KVMScreen::ScreenWidth, "int(11)"),
        orm::Col("screen_height", &KVMScreen::ScreenHeight, "int(11)"),
    };
  }
};

// Table t_kvm_preset: one row per KVM preset; its screens through preset_id.
struct KVMPreset {
  int64_t ID = 0;
  std::string CreatedAt;
  std::string Name;
  int64_t Active = 0;
  int64_t Source = 0;
  int64_t MainScreenIndex = 0;
  int64_t PoolIndex = 0;
  std::vector<KVMScreen> Screens;

  bool operator==(const KVMPreset&) const = default;
  static constexpr std::string_view TableName = "t_kvm_preset";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &KVMPreset::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &KVMPreset::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("name", &KVMPreset::Name, "longtext"),
        orm::Col("active", &KVMPreset::Active, "tinyint(1)"),
        orm::Col("source", &KVMPreset::Source, "int(11)"),
        orm::Col("main_screen_index", &KVMPreset::MainScreenIndex, "int(11)"),
        orm::Col("pool_index", &KVMPreset::PoolIndex, "int(11)"),
    };
  }
  static constexpr auto Relations() {
    return std::tuple{orm::HasMany("Screens", &KVMPreset::Screens, "preset_id")};
  }
};

// Table t_bar_calibration: the T-bar and fader calibration, row id = index + 1.
struct BarCalibrationParams {
  int64_t ID = 0;
  std::string CreatedAt;
  int64_t Max = 0;
  int64_t Min = 0;
  int64_t Tolerance = 0;

  bool operator==(const BarCalibrationParams&) const = default;
  static constexpr std::string_view TableName = "t_bar_calibration";
  static constexpr auto Columns() {
    return std::tuple{
        orm::Col("id", &BarCalibrationParams::ID, "integer", orm::PrimaryKey),
        orm::Col("created_at", &BarCalibrationParams::CreatedAt, "datetime", orm::CreateTime),
        orm::Col("max", &BarCalibrationParams::Max, "integer"),
        orm::Col("min", &BarCalibrationParams::Min, "integer"),
        orm::Col("tolerance", &BarCalibrationParams::Tolerance, "integer"),
    };
  }
};

}  // namespace corvane::datacenter::manager::internal::userdata::model
