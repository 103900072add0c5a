// The device-discovery interface that the device-list route calls (object
// "devicediscovery.devicediscovery"). It is declared here, in its own
// namespace, until the discovery component's api header exists; then it
// moves there unchanged and this header only includes that one.
//
//   zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceServer{
//       this, "devicediscovery.devicediscovery"};
//   auto devices = DeviceServer->GetDevices({2});   // those client type 2 supports
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "zel/result.h"

namespace corvane::servicehandler::devicediscovery::api {

class IDevicediscovery {
 public:
  virtual ~IDevicediscovery() = default;

  // The found devices in ascending order of their address text; with client
  // types, only those whose model at least one of them supports. The list is
  // never absent: an empty vector when no device is known.
  virtual zel::Result<std::vector<corvane::protocol::model::Device>> GetDevices(
      const std::vector<int64_t>& clientTypes) = 0;
};

}  // namespace corvane::servicehandler::devicediscovery::api
