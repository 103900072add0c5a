// The data-center plugin: one component, the single "datacenter" object.
#include "corvane/plugin/datacenter/plugin.h"

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/datacenter/manager/datacenter.h"
#include "zel/plugin.h"

namespace corvane::datacenter {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return manager::Instance(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &New};

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = std::string(api::ComponentID), .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::datacenter
