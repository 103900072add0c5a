#include "corvane/plugin/protocolhandler/http/devicediscovery/plugin.h"

#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/devicediscovery.h"

namespace corvane::protocolhandler::http::devicediscovery {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.corvane.protocolhandler.devicediscovery",
                             .version = "1.0.0",
                             .components = {devicediscovery::Component}});
}

}  // namespace corvane::protocolhandler::http::devicediscovery
