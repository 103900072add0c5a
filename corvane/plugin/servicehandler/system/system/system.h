// The host system service component (object "servicehandler.system.system").
#pragma once

#include <memory>
#include <string>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/servicehandler/system/system/api/system.h"
#include "platform/disk/disk.h"
#include "platform/shell/powershell.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::system::system {

class SystemService final : public zel::Component, public api::ISystemService {
 public:
  // Held for the configuration's sake; the service itself uses none of them.
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};

  // The real PowerShell (found on PATH) and the machine's disks.
  SystemService();
  // Tests: a given PowerShell and disk list.
  SystemService(platform::shell::PowerShell powershell,
                std::shared_ptr<platform::disk::IDisks> disks);

  zel::Result<std::string> CallPowershell(const std::string& command) override;
  zel::Result<zel::List<corvane::protocol::model::UDiskInfo>> GetUDisks() override;

 protected:
  zel::Error OnReady() override;

 private:
  zel::ILogger& Log() const;

  platform::shell::PowerShell powershell_;
  std::shared_ptr<platform::disk::IDisks> disks_;
  zel::LoggerPtr logger_;
};

// A new object on every call.
std::shared_ptr<zel::IMessageHandler> New();

extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::system::system
