// Device discovery (object "devicediscovery.devicediscovery"): the registry of
// the managed devices that are online. Other components read it through
// IDevicediscovery:
//
//   zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceServer{
//       this, "devicediscovery.devicediscovery"};
//   auto devices = DeviceServer->GetDevices({2});   // those client type 2 supports
//   if (devices.ok()) for (const auto& d : devices->List) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "zel/result.h"

namespace corvane::servicehandler::devicediscovery::api {

constexpr std::string_view ComponentID = "go.corvane.devicediscovery.devicediscovery";
constexpr std::string_view ObjectName = "devicediscovery.devicediscovery";

class IDevicediscovery {
 public:
  virtual ~IDevicediscovery() = default;

  // The client types that show the registered device with serial number
  // `sn`; an error when no such device is registered.
  virtual zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string& sn) = 0;

  // The registered devices in ascending order of their address text; with
  // client types, only those whose model at least one of them supports.
  virtual zel::Result<corvane::protocol::model::DeviceList> GetDevices(
      const std::vector<int64_t>& clientTypes) = 0;

  // Stores the device's record in the registry and tells the clients of its
  // client types.
  virtual zel::Error UpdateDeviceInfo(const corvane::protocol::model::Device& device) = 0;
};

}  // namespace corvane::servicehandler::devicediscovery::api
