#include "corvane/plugin/protocolhandler/http/system/plugin.h"

#include "corvane/plugin/protocolhandler/http/system/system/system.h"

namespace corvane::protocolhandler::http::system {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.corvane.protocolhandler.system",
                             .version = "1.0.0",
                             .components = {system::Component}});
}

}  // namespace corvane::protocolhandler::http::system
