#include "mirelk/plugin/protocolhandler/http/fiber/plugin.h"

#include "mirelk/plugin/protocolhandler/http/fiber/fiberserver/fiberserver.h"

namespace mirelk::protocolhandler::http::fiber {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.corvane.protocolhandler.fiber", .version = "1.0.0", .components = {fiberserver::Component}});
}

}  // namespace mirelk::protocolhandler::http::fiber
