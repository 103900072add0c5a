#include "corvane/plugin/protocolhandler/http/ptz/plugin.h"

#include "corvane/plugin/protocolhandler/http/ptz/http/ptz.h"

namespace corvane::protocolhandler::http::ptz {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.ptz", .version = "1.0.0", .components = {http::Component}});
}

}  // namespace corvane::protocolhandler::http::ptz
