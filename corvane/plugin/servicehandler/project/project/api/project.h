// The project service (object "servicehandler.project.project"): the managed
// devices that share a project. The control-panel services inject it as
// `ProjectServer`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/device.h"
#include "zel/result.h"

namespace corvane::servicehandler::project::project::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.project.project";
constexpr std::string_view ObjectName = "servicehandler.project.project";

class IProject {
 public:
  virtual ~IProject() = default;
  // The registered devices of the project of device `sn`, by ascending
  // address text; the device alone when it has no project. "sn is empty"
  // for an empty number; the registry's error for an unknown device.
  virtual zel::Result<std::vector<corvane::protocol::model::Device>> GetProjectDeviceListBySN(
      const std::string& sn) = 0;
};

}  // namespace corvane::servicehandler::project::project::api
