#include "saltrip/plugin/servicehandler/service/monitor/plugin.h"

#include "saltrip/plugin/servicehandler/service/monitor/service.h"

namespace saltrip::servicehandler::service::monitor {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.saltrip.servicehandler.service", .version = "1.0.0", .components = {Component}});
}

}  // namespace saltrip::servicehandler::service::monitor
