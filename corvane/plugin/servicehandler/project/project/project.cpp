#include "corvane/plugin/servicehandler/project/project/project.h"

#include <algorithm>
#include <memory>

#include "corvane/common/util/imap/map.h"
#include "zel/format.h"

namespace corvane::servicehandler::project::project {

namespace model = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

// The memory store hands out a keyed tag without a key as its table.
using Registry = std::shared_ptr<corvane::util::imap::Map<corvane::util::imap::Key, zel::Any>>;
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.project", .version = "1.0.0", .components = {Component}});
}

zel::Error Manager::OnReady() {
  zel::LoggerPtr logger = zel::GetDefaultLogger();
  if (!logger) return zel::Error("get default logger failed");
  logger_ = std::move(logger);
  return {};
}

zel::Result<model::Device> Manager::GetDeviceBySN(const std::string& sn) {
  if (!DataCenter) return zel::Error("getDeviceBySN GetData failed: no data center");
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(sn)});
  if (!data.ok()) {
    zel::Error err("getDeviceBySN GetData failed: " + data.error().Text());
    logger_->Error("%v", err);
    return err;
  }
  const auto* device = zel::AnyCast<model::Device>(*data);
  if (device == nullptr) {
    zel::Error err("getDeviceBySN assert device failed");
    logger_->Error("%v", err);
    return err;
  }
  return *device;
}

zel::Result<std::vector<model::Device>> Manager::GetDevices() {
  std::vector<model::Device> devices;
  if (!DataCenter) return devices;
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo);
  if (!data.ok()) return devices;  // nothing registered yet
  const auto* registry = zel::AnyCast<Registry>(*data);
  if (registry == nullptr || *registry == nullptr) {
    return zel::Errorf("parse message from zel message to imap.Map failed. data:%+v ",
                       std::string(data->type().name()));
  }
  for (const zel::Any& v : (*registry)->Values()) {
    if (const auto* d = zel::AnyCast<model::Device>(v)) devices.push_back(*d);
  }
  std::stable_sort(devices.begin(), devices.end(),
                   [](const model::Device& a, const model::Device& b) { return a.IP < b.IP; });
  return devices;
}

zel::Result<std::vector<model::Device>> Manager::GetProjectDeviceListBySN(const std::string& sn) {
  if (sn.empty()) return zel::Error("sn is empty");
  auto device = GetDeviceBySN(sn);
  if (!device.ok()) {
    logger_->Error("getDeviceBySN failed: %+v ,sn is %s", device.error(), sn);
    return device.error();
  }
  if (device->ProjectInfo.ProjectID.empty()) return std::vector<model::Device>{*device};
  auto all = GetDevices();
  if (!all.ok()) return zel::Errorf("GetDevices failed: %s", all.error());
  std::vector<model::Device> out;
  for (const model::Device& d : *all) {
    if (d.ProjectInfo.ProjectID == device->ProjectInfo.ProjectID) out.push_back(d);
  }
  return out;
}

}  // namespace corvane::servicehandler::project::project
