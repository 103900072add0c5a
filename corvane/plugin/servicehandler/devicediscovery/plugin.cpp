#include "corvane/plugin/servicehandler/devicediscovery/plugin.h"

#include "corvane/plugin/servicehandler/devicediscovery/devicediscovery.h"

namespace corvane::servicehandler::devicediscovery {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.corvane.servicehandler.devicediscovery",
                             .version = "1.0.0",
                             .components = {Component}});
}

}  // namespace corvane::servicehandler::devicediscovery
