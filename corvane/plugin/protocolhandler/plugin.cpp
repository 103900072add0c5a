#include "corvane/plugin/protocolhandler/plugin.h"

#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"

namespace corvane::protocolhandler {

void RegisterPlugins() {
  http::fiber::RegisterPlugin();
  http::httpmiddleware::RegisterPlugin();
}

}  // namespace corvane::protocolhandler
