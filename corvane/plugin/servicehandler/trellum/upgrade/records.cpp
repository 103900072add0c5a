// The firmware version records of the upgrade: change detection against the
// versions recorded in the registry, their write-back after a complete run,
// and the version list of command 1010.
#include "corvane/common/protocol/config/system.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/internal/package.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::upgrade {

namespace tag = datacenter::api::tag;
using internal::VersionList;

zel::Result<protocol::config::UpgradeInfo> Manager::getUpgradeInfo() {
  auto data = DataCenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) return data.error();
  const auto* cfg = zel::AnyCast<protocol::config::SystemConfig>(*data);
  if (cfg == nullptr) return zel::Error("assert config.SystemConfig failed");
  return cfg->UpgradeInfo;
}

zel::Result<std::string> Manager::getRegistryData(const std::string& keyPath,
                                                  const std::string& name) {
  const std::string key = platform::registry::LocalMachine(keyPath);
  auto fail = [&](std::string_view what, const zel::Error& cause) -> zel::Error {
    zel::Error err = zel::Errorf("%s%w", what, cause);
    logger_->Error("%v", err);
    return err;
  };
  auto reg = env_.Registry();
  if (!reg.ok()) return fail("getRegistryData OpenKey failed: ", reg.error());
  if (!(*reg)->KeyExists(key)) {
    return fail("getRegistryData OpenKey failed: ", platform::registry::ErrNotExist);
  }
  auto value = (*reg)->GetString(key, name);
  if (!value.ok()) return fail("getRegistryData GetStringValue failed: ", value.error());
  return *value;
}

zel::Error Manager::updateRegistryData(const std::string& keyPath, const std::string& name,
                                       const std::string& text) {
  const std::string key = platform::registry::LocalMachine(keyPath);
  auto reg = env_.Registry();
  zel::Error err = reg.error();
  if (!err) err = (*reg)->CreateKey(key);
  if (err) return zel::Errorf("getRegistryData OpenKey failed: %w", err);
  if (zel::Error set = (*reg)->SetString(key, name, text)) {
    return zel::Errorf("updateRegistryData SetStringValue failed: %w", set);
  }
  return {};
}

zel::Result<VersionList> Manager::getCurrentHardwareVersions() {
  auto info = getUpgradeInfo();
  if (!info.ok()) return info.error();
  auto text =
      getRegistryData(info->HardwareVersion.RegistryPath, info->HardwareVersion.RegistryName);
  if (!text.ok()) return text.error();
  auto list = internal::ParseVersionList(*text);
  if (!list.ok()) {
    return zel::Errorf("getHWUpgradeDetectInfo Unmarshal versions failed: %w", list.error());
  }
  return list;
}

zel::Result<internal::ChangeFlags> Manager::getHWUpgradeDetectInfo(const std::string& versionFile) {
  auto current = getCurrentHardwareVersions();
  // The package's versions are read in any case: a package without a
  // readable "version.json" is never flashed.
  auto getNewVersions = [&]() -> zel::Result<VersionList> {
    auto text = internal::ReadFile(versionFile);
    if (!text.ok()) return zel::Errorf("getCurrentVersions ReadFile failed: %w", text.error());
    auto list = internal::ParseVersionList(*text);
    if (!list.ok()) {
      return zel::Errorf("getHWUpgradeDetectInfo Unmarshal versions failed: %w", list.error());
    }
    return list;
  };
  auto next = getNewVersions();
  if (!next.ok()) {
    logger_->Error("getNewVersions failed: %v", next.error());
    return next.error();
  }
  if (!current.ok()) {
    logger_->Warn(
        "con\u2018t get current Hardware Versions, the upgrade will be performed directly");
    return internal::ChangeFlags::All();
  }
  logger_->Info("currentVersions: %+v\nnewVersions: %+v\n", *current, *next);
  return internal::DetectChanges(*current, *next);
}

zel::Error Manager::updateHWVersion(const std::string& versionFile) {
  auto fail = [&](std::string_view what, const zel::Error& cause) -> zel::Error {
    zel::Error err = zel::Errorf("%s%w", what, cause);
    logger_->Error("%v", err);
    return err;
  };
  auto info = getUpgradeInfo();
  if (!info.ok()) return fail("updateHWVersion getUpgradeInfo failed: ", info.error());
  auto text = internal::ReadFile(versionFile);
  if (!text.ok()) return fail("Read VersionFile failed: ", text.error());
  auto list = internal::ParseVersionList(*text);
  if (!list.ok()) return fail("Unmarshal UpgradeVersionInfo failed: ", list.error());
  const std::string json = zel::json::Marshal(internal::HardwareEntries(*list));
  if (zel::Error err = updateRegistryData(info->HardwareVersion.RegistryPath,
                                          info->HardwareVersion.RegistryName, json)) {
    return fail("updateHWVersion updateRegistryData failed: ", err);
  }
  return {};
}

std::string Manager::parseVersion(std::string_view text) {
  bool valid = false;
  std::string version = internal::ParseVersion(text, &valid);
  if (!valid) logger_->Warn("version is invalid: %s", text);
  return version;
}

zel::Result<VersionList> Manager::getCurrentSoftwareVersions() {
  auto info = getUpgradeInfo();
  if (!info.ok()) return zel::Errorf("getCurrentVersions getUpgradeInfo failed: %w", info.error());
  VersionList list;
  for (const auto& name : info->SoftwareVersion.RegistryNames) {
    auto value = getRegistryData(info->SoftwareVersion.RegistryPath, name.RegistryName);
    if (!value.ok()) {
      logger_->Error("getRegistryData failed: %v", value.error());
      return value.error();
    }
    list.push_back({name.RegistryName, parseVersion(*value)});
  }
  return list;
}

VersionList Manager::getCurrentOsVersion() {
  auto info = getUpgradeInfo();
  if (!info.ok()) {
    logger_->Error("getCurrentOsVersion getUpgradeInfo failed: %v", info.error());
    return {};
  }
  VersionList list;
  for (const auto& name : info->OsVersion.RegistryNames) {
    auto value = getRegistryData(info->OsVersion.RegistryPath, name.RegistryName);
    if (!value.ok()) {
      logger_->Error("getRegistryData failed %v", value.error());
      break;
    }
    list.push_back({name.RegistryName, *value});
  }
  return list;
}

zel::Result<VersionList> Manager::getCurrentVersions() {
  auto software = getCurrentSoftwareVersions();
  if (!software.ok()) return software.error();
  auto hardware = getCurrentHardwareVersions();
  if (!hardware.ok()) {
    logger_->Error("getRegistryData failed %v", hardware.error());
    return hardware.error();
  }
  VersionList list = std::move(*software);
  for (auto& v : *hardware) list.push_back({v.Name, parseVersion(v.Version)});
  for (auto& v : getCurrentOsVersion()) list.push_back(std::move(v));
  return list;
}

}  // namespace corvane::servicehandler::trellum::upgrade
