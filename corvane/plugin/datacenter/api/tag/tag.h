// Data tags: the numeric addresses of the data center's items.
//
//   datacenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
//   logger->Error("invalid dataTag : %v", tag::Named(t));  // "... : DataTag(30000)"
//
// The range of a tag picks its store: below 10000 the memory store, below
// 20000 the user-data store, below 30000 the system-configuration store;
// 30000 and above belong to no store.
#pragma once

#include <cstdint>
#include <string>

#include "zel/format.h"

namespace corvane::datacenter::api::tag {

using DataTag = uint32_t;

// Range markers.
inline constexpr DataTag MemData = 5000;
inline constexpr DataTag UserData = 10000;
inline constexpr DataTag SystemConfig = 20000;
inline constexpr uint32_t Boundary = 30000;

// Memory store.
inline constexpr DataTag DataCenterMemDataDeviceInfo = 5001;
inline constexpr DataTag DataCenterMemDataDeviceGroupInfo = 5002;
inline constexpr DataTag DataCenterMemDataSmartScreenSource = 5003;
inline constexpr DataTag DataCenterMemDataSmartScreenSourceEnable = 5004;
inline constexpr DataTag DataCenterMemDataDeviceBuffer = 5005;
inline constexpr DataTag DataCenterMemDataEthMode = 5006;
inline constexpr DataTag DataCenterMemDataMIDIBindings = 5007;
inline constexpr DataTag DataCenterMemDataPtzDetails = 5008;
inline constexpr DataTag DataCenterMemDataDeviceToken = 5009;
inline constexpr DataTag DataCenterUpgradeFlag = 5010;

// User-data store.
inline constexpr DataTag DataCenterUpgradeDatabase = 10001;
inline constexpr DataTag DataCenterOpenDataBase = 10002;
inline constexpr DataTag DataCenterCloseDataBase = 10003;
inline constexpr DataTag DataCenterGetDatabasePath = 10004;
inline constexpr DataTag DataCenterAutoMigrate = 10005;
inline constexpr DataTag DataCenterSetTestPattern = 10006;
inline constexpr DataTag DataCenterGetTestPattern = 10007;
inline constexpr DataTag DataCenterSmartScreenSource = 10008;
inline constexpr DataTag DataCenterKeySkin = 10009;
inline constexpr DataTag DataCenterSmartScreenStaticPicturePollingSetting = 10010;
inline constexpr DataTag DataCenterSmartScreenStaticPictureList = 10011;
inline constexpr DataTag DataCenterLight = 10012;
inline constexpr DataTag DataCenterLightInit = 10013;
inline constexpr DataTag DataCenterTime = 10014;
inline constexpr DataTag DataCenterEthernetMode = 10015;
inline constexpr DataTag DataCenterKeyBinding = 10016;
inline constexpr DataTag DataCenterSmartScreenTimeCode = 10017;
inline constexpr DataTag DataCenterPtzSignals = 10018;
inline constexpr DataTag DataCenterPtzPresets = 10019;
inline constexpr DataTag DataCenterDatabaseVersion = 10020;
inline constexpr DataTag DataCenterMediaServers = 10021;
inline constexpr DataTag DataCenterMediaPrograms = 10022;
inline constexpr DataTag DataCenterKVMPresets = 10023;
inline constexpr DataTag DataCenterKVMScreens = 10024;
inline constexpr DataTag DataCenterKeyMediaBinding = 10025;
inline constexpr DataTag DataCenterKeyTakeLayer = 10026;
inline constexpr DataTag DataCenterBarCalibrationParams = 10027;

// System-configuration store.
inline constexpr DataTag DataCenterSystemConfigRuntimeConfig = 20001;
inline constexpr DataTag DataCenterKeyManagerXMLConfig = 20002;
inline constexpr DataTag DataCenterLightManagerXMLConfig = 20003;
inline constexpr DataTag DataCenterScreenXMLConfig = 20004;
inline constexpr DataTag DataCenterTimeXMLConfig = 20005;
inline constexpr DataTag DataCenterTimeCodeXMLConfig = 20006;
inline constexpr DataTag DataCenterMonitorXMLConfig = 20007;
inline constexpr DataTag DataCenterFeatureXMLConfig = 20008;
inline constexpr DataTag DataCenterNetworkXMLConfig = 20009;
inline constexpr DataTag DataCenterSystemConfigXMLPath = 20010;
inline constexpr DataTag DataCenterAgingTestXMLConfig = 20011;

// The constant's name for 5000-5010, 10000-10027 and 20000-20011, and
// "DataTag(<decimal>)" for every other number.
std::string String(DataTag tag);

// A tag that formats as its name: DataTag is a plain integer, so messages
// that print a tag's name wrap it, zel::Format("%v", Named(t)).
struct NamedTag {
  DataTag tag;
  std::string String() const { return ::corvane::datacenter::api::tag::String(tag); }
};
inline NamedTag Named(DataTag tag) { return NamedTag{tag}; }

}  // namespace corvane::datacenter::api::tag

template <>
struct zel::Formatter<corvane::datacenter::api::tag::NamedTag> {
  static void Append(std::string& out, const corvane::datacenter::api::tag::NamedTag& t,
                     const FormatSpec& spec) {
    if (spec.verb == 'd' || spec.verb == 'x' || spec.verb == 'X') {
      Formatter<uint32_t>::Append(out, t.tag, spec);
    } else {
      Formatter<std::string>::Append(out, t.String(), spec);
    }
  }
};
