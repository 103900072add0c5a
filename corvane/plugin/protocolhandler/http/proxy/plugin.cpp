#include "corvane/plugin/protocolhandler/http/proxy/plugin.h"

#include "corvane/plugin/protocolhandler/http/proxy/http/http.h"

namespace corvane::protocolhandler::http::proxy {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.proxy", .version = "1.0.0", .components = {http::Component}});
}

}  // namespace corvane::protocolhandler::http::proxy
