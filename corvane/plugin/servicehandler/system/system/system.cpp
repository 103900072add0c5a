#include "corvane/plugin/servicehandler/system/system/system.h"

#include <utility>

namespace corvane::servicehandler::system::system {

using corvane::protocol::model::UDiskInfo;

SystemService::SystemService()
    : SystemService(platform::shell::PowerShell(), platform::disk::NewDisks()) {}

SystemService::SystemService(platform::shell::PowerShell powershell,
                             std::shared_ptr<platform::disk::IDisks> disks)
    : powershell_(std::move(powershell)), disks_(std::move(disks)) {}

zel::ILogger& SystemService::Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }

zel::Error SystemService::OnReady() {
  logger_ = zel::GetDefaultLogger();
  ClearHandlers();
  return {};
}

zel::Result<std::string> SystemService::CallPowershell(const std::string& command) {
  zel::Result<std::string> out = powershell_.Call(command);
  if (!out.ok()) {
    Log().Error("%s", out.error().Text());
    return zel::Result<std::string>(std::string(), out.error());
  }
  return out;
}

zel::Result<zel::List<UDiskInfo>> SystemService::GetUDisks() {
  zel::List<UDiskInfo> list;
  zel::Result<std::vector<platform::disk::Disk>> disks = disks_->DataDisks();
  if (!disks.ok()) {
    zel::Error err("getUDiskList query udisk info failed" + disks.error().Text(), disks.error());
    Log().Error("%v", err);
    return zel::Result<zel::List<UDiskInfo>>(list, err);
  }
  for (const platform::disk::Disk& d : *disks) {
    // The mount path with its separator, as a Windows drive is "D:\".
    std::string path = d.mountPoint;
    if (path.empty() || path.back() != '/') path += '/';
    list.push_back(UDiskInfo{path, d.label});
  }
  return list;
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<SystemService>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::system::system
