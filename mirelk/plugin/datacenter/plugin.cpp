#include "mirelk/plugin/datacenter/plugin.h"

#include "mirelk/plugin/datacenter/datacenter.h"

namespace mirelk::datacenter {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.Mirelk.datacenter", .version = "1.0.0", .components = {Component}});
}

}  // namespace mirelk::datacenter
