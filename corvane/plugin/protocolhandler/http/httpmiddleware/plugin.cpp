#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"

#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/cors.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/recover/recover.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/timing.h"

namespace corvane::protocolhandler::http::httpmiddleware {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.httpmiddleware",
       .version = "1.0.0",
       .components = {cors::Component, recover::Component, timing::Component}});
}

}  // namespace corvane::protocolhandler::http::httpmiddleware
