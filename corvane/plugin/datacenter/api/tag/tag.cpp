#include "corvane/plugin/datacenter/api/tag/tag.h"

#include <array>
#include <string_view>

namespace corvane::datacenter::api::tag {
namespace {

constexpr std::array<std::string_view, 11> kMemNames = {
    "MemData",
    "DataCenterMemDataDeviceInfo",
    "DataCenterMemDataDeviceGroupInfo",
    "DataCenterMemDataSmartScreenSource",
    "DataCenterMemDataSmartScreenSourceEnable",
    "DataCenterMemDataDeviceBuffer",
    "DataCenterMemDataEthMode",
    "DataCenterMemDataMIDIBindings",
    "DataCenterMemDataPtzDetails",
    "DataCenterMemDataDeviceToken",
    "DataCenterUpgradeFlag",
};

constexpr std::array<std::string_view, 28> kUserNames = {
    "UserData",
    "DataCenterUpgradeDatabase",
    "DataCenterOpenDataBase",
    "DataCenterCloseDataBase",
    "DataCenterGetDatabasePath",
    "DataCenterAutoMigrate",
    "DataCenterSetTestPattern",
    "DataCenterGetTestPattern",
    "DataCenterSmartScreenSource",
    "DataCenterKeySkin",
    "DataCenterSmartScreenStaticPicturePollingSetting",
    "DataCenterSmartScreenStaticPictureList",
    "DataCenterLight",
    "DataCenterLightInit",
    "DataCenterTime",
    "DataCenterEthernetMode",
    "DataCenterKeyBinding",
    "DataCenterSmartScreenTimeCode",
    "DataCenterPtzSignals",
    "DataCenterPtzPresets",
    "DataCenterDatabaseVersion",
    "DataCenterMediaServers",
    "DataCenterMediaPrograms",
    "DataCenterKVMPresets",
    "DataCenterKVMScreens",
    "DataCenterKeyMediaBinding",
    "DataCenterKeyTakeLayer",
    "DataCenterBarCalibrationParams",
};

constexpr std::array<std::string_view, 12> kConfigNames = {
    "SystemConfig",
    "DataCenterSystemConfigRuntimeConfig",
    "DataCenterKeyManagerXMLConfig",
    "DataCenterLightManagerXMLConfig",
    "DataCenterScreenXMLConfig",
    "DataCenterTimeXMLConfig",
    "DataCenterTimeCodeXMLConfig",
    "DataCenterMonitorXMLConfig",
    "DataCenterFeatureXMLConfig",
    "DataCenterNetworkXMLConfig",
    "DataCenterSystemConfigXMLPath",
    "DataCenterAgingTestXMLConfig",
};

template <size_t N>
bool Lookup(const std::array<std::string_view, N>& names, DataTag first, DataTag tag,
            std::string& out) {
  if (tag < first || tag - first >= N) return false;
  out = names[tag - first];
  return true;
}

}  // namespace

std::string String(DataTag tag) {
  std::string name;
  if (Lookup(kMemNames, MemData, tag, name) || Lookup(kUserNames, UserData, tag, name) ||
      Lookup(kConfigNames, SystemConfig, tag, name)) {
    return name;
  }
  return "DataTag(" + std::to_string(tag) + ")";
}

}  // namespace corvane::datacenter::api::tag
