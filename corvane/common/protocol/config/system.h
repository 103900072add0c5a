// SystemConfig: the record of runtime.toml, the program's own settings.
//
//   auto cfg = config::DecodeSystemConfig(tomlText);
//   if (!cfg.ok()) ...                                   // the TOML reader's text
//   std::string text = config::EncodeSystemConfig(*cfg);  // same keys back
//
// A missing key leaves its field zero, false or empty; no key has a default.
// The field table's keys are the TOML keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/list.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::config {

struct DataBase {
  std::string Path;              // master file of the user database
  std::string BackUpPath;        // its backup file
  std::string UpgradeScriptDir;  // one sub-directory of SQL scripts per schema version
  std::string Version;           // schema version this program expects
  bool Enable = false;           // false: the user database is not opened
  bool operator==(const DataBase&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Path", &DataBase::Path), zel::Field("BackUpPath", &DataBase::BackUpPath),
        zel::Field("UpgradeScriptDir", &DataBase::UpgradeScriptDir),
        zel::Field("Version", &DataBase::Version), zel::Field("Enable", &DataBase::Enable)};
  }
};

struct ConfigPath {
  std::string AppConfigPath;  // handed out as tag 20010, not read
  std::string KeyConfigPath;
  std::string LightConfigPath;
  std::string ScreenConfigPath;
  std::string MonitorConfigPath;
  std::string FeatureConfigPath;
  std::string NetworkConfigPath;
  std::string TimeConfigPath;
  std::string TimeCodeConfigPath;
  std::string SmartScreenStaticPicturePath;  // uploaded smart-screen pictures
  std::string AgingTestConfigPath;
  bool operator==(const ConfigPath&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("AppConfigPath", &ConfigPath::AppConfigPath),
        zel::Field("KeyConfigPath", &ConfigPath::KeyConfigPath),
        zel::Field("LightConfigPath", &ConfigPath::LightConfigPath),
        zel::Field("ScreenConfigPath", &ConfigPath::ScreenConfigPath),
        zel::Field("MonitorConfigPath", &ConfigPath::MonitorConfigPath),
        zel::Field("FeatureConfigPath", &ConfigPath::FeatureConfigPath),
        zel::Field("NetworkConfigPath", &ConfigPath::NetworkConfigPath),
        zel::Field("TimeConfigPath", &ConfigPath::TimeConfigPath),
        zel::Field("TimeCodeConfigPath", &ConfigPath::TimeCodeConfigPath),
        zel::Field("SmartScreenStaticPicturePath", &ConfigPath::SmartScreenStaticPicturePath),
        zel::Field("AgingTestConfigPath", &ConfigPath::AgingTestConfigPath),
    };
  }
};

// One directory of the program's own logs.
struct LogPath {
  std::string Path;
  bool operator==(const LogPath&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("Path", &LogPath::Path)}; }
};

struct Ptz {
  int64_t AccessPtzTimeInterval = 0;  // seconds between two refreshes of the cameras
  bool operator==(const Ptz&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("AccessPtzTimeInterval", &Ptz::AccessPtzTimeInterval)};
  }
};

struct PprofEnable {
  bool Enable = false;  // serve the profiling handlers
  bool operator==(const PprofEnable&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("Enable", &PprofEnable::Enable)}; }
};

struct PanicLog {
  std::string Path;  // receives the process's standard error
  bool operator==(const PanicLog&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("Path", &PanicLog::Path)}; }
};

struct SupportDevice {
  int64_t ModelID = 0;
  bool operator==(const SupportDevice&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ModelID", &SupportDevice::ModelID)};
  }
};

// A client type and the models of managed devices it supports.
struct ClientTypeConfig {
  int64_t ClientType = 0;
  zel::List<SupportDevice> SupportDevices;
  bool operator==(const ClientTypeConfig&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ClientType", &ClientTypeConfig::ClientType),
        zel::Field("SupportDevices", &ClientTypeConfig::SupportDevices, "SupportDevice")};
  }
};

struct Server {
  std::string Mirelk;
  bool operator==(const Server&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("Mirelk", &Server::Mirelk)}; }
};

struct RegistryName {
  std::string RegistryName;
  bool operator==(const struct RegistryName&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("RegistryName", &RegistryName::RegistryName)};
  }
};

struct HardwareVersion {
  std::string RegistryPath;
  std::string RegistryName;
  bool operator==(const HardwareVersion&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("RegistryPath", &HardwareVersion::RegistryPath),
                      zel::Field("RegistryName", &HardwareVersion::RegistryName)};
  }
};

// A registry key and the values read from it.
struct VersionRegistry {
  std::string RegistryPath;
  zel::List<struct RegistryName> RegistryNames;
  bool operator==(const VersionRegistry&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("RegistryPath", &VersionRegistry::RegistryPath),
                      zel::Field("RegistryNames", &VersionRegistry::RegistryNames)};
  }
};

struct UpgradeInfo {
  struct HardwareVersion HardwareVersion;
  VersionRegistry SoftwareVersion;
  VersionRegistry OsVersion;
  bool operator==(const UpgradeInfo&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("HardwareVersion", &UpgradeInfo::HardwareVersion),
                      zel::Field("SoftwareVersion", &UpgradeInfo::SoftwareVersion),
                      zel::Field("OsVersion", &UpgradeInfo::OsVersion)};
  }
};

// The certificates trusted for the managed devices' HTTPS and WSS servers: a
// PEM file of authorities or of the devices' own certificates, or a directory
// of hashed PEM files; both empty: the system's store. Verification is never
// off.
struct DeviceTrust {
  std::string CAFile;
  std::string CAPath;
  bool operator==(const DeviceTrust&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CAFile", &DeviceTrust::CAFile), zel::Field("CAPath", &DeviceTrust::CAPath)};
  }
};

struct SystemConfig {
  static constexpr std::string_view TypeName = "config.SystemConfig";
  struct DataBase DataBase;
  struct ConfigPath ConfigPath;
  zel::List<LogPath> LogPaths;
  struct Ptz Ptz;
  struct PprofEnable PprofEnable;
  struct PanicLog PanicLog;
  zel::List<ClientTypeConfig> ClientTypes;
  struct Server Server;
  struct UpgradeInfo UpgradeInfo;
  struct DeviceTrust DeviceTrust;
  bool operator==(const SystemConfig&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("DataBase", &SystemConfig::DataBase),
                      zel::Field("ConfigPath", &SystemConfig::ConfigPath),
                      zel::Field("LogPaths", &SystemConfig::LogPaths),
                      zel::Field("Ptz", &SystemConfig::Ptz),
                      zel::Field("PprofEnable", &SystemConfig::PprofEnable),
                      zel::Field("PanicLog", &SystemConfig::PanicLog),
                      zel::Field("ClientTypes", &SystemConfig::ClientTypes),
                      zel::Field("Server", &SystemConfig::Server),
                      zel::Field("UpgradeInfo", &SystemConfig::UpgradeInfo),
                      zel::Field("DeviceTrust", &SystemConfig::DeviceTrust)};
  }
};

// Reads runtime.toml's text. Fails with the TOML reader's text for a syntax
// error, and with "toml: incompatible types: ..." for a key of the wrong kind.
zel::Result<SystemConfig> DecodeSystemConfig(std::string_view text);

// The record as TOML text, with the keys the reader uses, in field order;
// nested tables and their keys indented by two blanks per level.
std::string EncodeSystemConfig(const SystemConfig& cfg);

}  // namespace corvane::protocol::config
