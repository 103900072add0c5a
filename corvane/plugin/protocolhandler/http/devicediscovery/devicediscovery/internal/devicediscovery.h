// The device-list routes: GET /tessil/v1/corvane/device-list (the managed
// devices that device discovery found, optionally only those a client type
// supports) and GET /tessil/v1/corvane/version. No command is sent: the list
// comes straight from the discovery component.
#pragma once

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"

namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::internal {

class DeviceDiscovery final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceServer{
      this, "devicediscovery.devicediscovery"};

  DeviceDiscovery();

 protected:
  zel::Error OnReady() override;
  zel::Error Routes() override;

 private:
  zel::Error GetDevices(platform::web::Ctx& c);
};

}  // namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::internal
