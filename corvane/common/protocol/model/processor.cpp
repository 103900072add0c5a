#include "corvane/common/protocol/model/processor.h"

#include <span>
#include <utility>

namespace corvane::protocol::model {

// The wire sizes of the fixed layouts.
static_assert(binary::FixedSize<IOStateReq> == 1);
static_assert(binary::FixedSize<IOStateRes> == 2);
static_assert(binary::FixedSize<ICIO> == 2);
static_assert(binary::FixedSize<MCUTimingQueryData> == 1);
static_assert(binary::FixedSize<SourceTimingMcuData> == 22);
static_assert(binary::FixedSize<BarPositionMcu> == 3);
static_assert(binary::FixedSize<McuBarData> == 3);
static_assert(binary::FixedSize<KnobMCUData> == 7);
static_assert(binary::FixedSize<LockTBarMcuData> == 2);
static_assert(binary::FixedSize<FanSpeed> == 2);
static_assert(binary::FixedSize<DeviceCheckInfoRequest> == 3);
static_assert(binary::FixedSize<DeviceCheckInfo> == 93);
static_assert(binary::FixedSize<DevicePowerInfo> == 40);
static_assert(binary::FixedSize<DeviceControl> == 4);
static_assert(binary::FixedSize<UpgradeDescribe> == 10);
static_assert(binary::FixedSize<FileZoneReceiveReq> == 8);
static_assert(binary::FixedSize<FileZoneReceiveRes> == 263);
static_assert(binary::FixedSize<LightMcu> == 10);
static_assert(binary::FixedSize<MultiLightControlMCU> == 17);
static_assert(binary::FixedSize<SmartScreenSourceLayoutParam> == 36);
static_assert(binary::FixedSize<SmartScreenCloseLogoParam> == 8);
static_assert(binary::FixedSize<SourceState> == 35);
static_assert(binary::FixedSize<MCUTimeCodeParam> == 23);
static_assert(binary::FixedSize<MCUReportTime> == 13);
static_assert(binary::FixedSize<FpgaState> == 37);
static_assert(binary::FixedSize<FPGAVersionInfo> == 10);
static_assert(binary::FixedSize<FPGASelfCheckInfo> == 26);
static_assert(binary::FixedSize<KVMMouseControl> == 6);
static_assert(binary::FixedSize<KeyboardControl> == 8);


binary::Bytes UpgradeSinglePackage::Encode() const {
  binary::ByteWriter w(sizeof(Index) + RAM.size());
  w.Put(Index);
  w.PutBytes(std::span<const uint8_t>(RAM.data(), RAM.size()));
  return std::move(w).Take();
}

zel::Result<UpgradeSinglePackage> UpgradeSinglePackage::Decode(binary::ByteView data) {
  binary::ByteReader r(data);
  UpgradeSinglePackage p;
  if (!r.Get(p.Index)) return r.error();
  const binary::ByteView rest = r.Rest();
  p.RAM = zel::Bytes(rest.begin(), rest.end());
  return p;
}

}  // namespace corvane::protocol::model
