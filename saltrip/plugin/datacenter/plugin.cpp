#include "saltrip/plugin/datacenter/plugin.h"

#include "saltrip/plugin/datacenter/datacenter.h"

namespace saltrip::datacenter {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.Saltrip.datacenter", .version = "1.0.0", .components = {Component}});
}

}  // namespace saltrip::datacenter
