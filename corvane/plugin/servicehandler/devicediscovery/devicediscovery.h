// The device registry behind "devicediscovery.devicediscovery", for now
// without the search: no managed device is ever found, so the registry stays
// empty. The search, the device links and the login replace this class; the
// interface, the object name and the configuration entry stay.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "zel/zel.h"

namespace corvane::servicehandler::devicediscovery {

class DeviceDiscovery final : public zel::Component, public api::IDevicediscovery {
 public:
  // Fails: no device is registered.
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string& sn) override;
  // The empty list.
  zel::Result<protocol::model::DeviceList> GetDevices(
      const std::vector<int64_t>& clientTypes) override;
  // Fails: without the search there is no registry to store into.
  zel::Error UpdateDeviceInfo(const protocol::model::Device& device) override;

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  zel::LoggerPtr logger_;
};

// "go.corvane.devicediscovery.devicediscovery" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::devicediscovery
