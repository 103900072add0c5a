#include "corvane/plugin/servicehandler/devicediscovery/devicediscovery.h"

namespace corvane::servicehandler::devicediscovery {

namespace model = corvane::protocol::model;

zel::Result<std::vector<int64_t>> DeviceDiscovery::GetDeviceClientTypesBySN(
    const std::string& sn) {
  return zel::Errorf("getDeviceBySN failed: device %s is not registered", sn);
}

zel::Result<model::DeviceList> DeviceDiscovery::GetDevices(const std::vector<int64_t>&) {
  model::DeviceList list;
  list.List.MakeEmpty();
  return list;
}

zel::Error DeviceDiscovery::UpdateDeviceInfo(const model::Device& device) {
  return zel::Errorf("UpdateDeviceInfo SetData failed: no device registry for %s", device.SN);
}

zel::Error DeviceDiscovery::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, ObjName());
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  return {};
}

zel::Error DeviceDiscovery::OnRun() {
  logger_->Info("device discovery: no device search runs, the device list stays empty");
  return {};
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<DeviceDiscovery>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::devicediscovery
