#include "mirelk/plugin/servicehandler/service/monitor/plugin.h"

#include "mirelk/plugin/servicehandler/service/monitor/monitor.h"

namespace mirelk::servicehandler::service::monitor {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.mirelk.servicehandler.service", .version = "1.0.0", .components = {Component}});
}

}  // namespace mirelk::servicehandler::service::monitor
