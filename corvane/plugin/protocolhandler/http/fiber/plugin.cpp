#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/fiberserver.h"

namespace corvane::protocolhandler::http::fiber {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.corvane.protocolhandler.fiber",
                             .version = "1.0.0",
                             .components = {fiberserver::Component}});
}

}  // namespace corvane::protocolhandler::http::fiber
