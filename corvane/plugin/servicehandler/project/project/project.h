// The project service's device grouping (object "servicehandler.project.project").
// The project commands (1084-1090) come with the managed-device services;
// until then this component offers what the control-panel services use.
#pragma once

#include <string>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/servicehandler/project/project/api/project.h"
#include "zel/component.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::project::project {

class Manager final : public zel::Component, public api::IProject {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};

  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }

  zel::Result<std::vector<corvane::protocol::model::Device>> GetProjectDeviceListBySN(
      const std::string& sn) override;

 protected:
  zel::Error OnReady() override;

 private:
  zel::Result<corvane::protocol::model::Device> GetDeviceBySN(const std::string& sn);
  // The registered devices (tag 5001) by ascending address text.
  zel::Result<std::vector<corvane::protocol::model::Device>> GetDevices();

  zel::LoggerPtr logger_ = zel::GetDefaultLogger();
};

// "go.corvane.servicehandler.project.project" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

// Registers it under the plugin "go.corvane.servicehandler.project".
void RegisterPlugin();

}  // namespace corvane::servicehandler::project::project
