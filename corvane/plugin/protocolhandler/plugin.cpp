#include "corvane/plugin/protocolhandler/plugin.h"

#include "corvane/plugin/protocolhandler/http/devicediscovery/plugin.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"
#include "corvane/plugin/protocolhandler/http/logexport/plugin.h"
#include "corvane/plugin/protocolhandler/http/project/plugin.h"
#include "corvane/plugin/protocolhandler/http/proxy/plugin.h"
#include "corvane/plugin/protocolhandler/http/ptz/plugin.h"
#include "corvane/plugin/protocolhandler/http/upgrade/plugin.h"
#include "corvane/plugin/protocolhandler/http/system/plugin.h"
#include "corvane/plugin/protocolhandler/http/trellum/plugin.h"
#include "corvane/plugin/protocolhandler/websocket/plugin.h"

namespace corvane::protocolhandler {

void RegisterPlugins() {
  http::fiber::RegisterPlugin();
  http::devicediscovery::RegisterPlugin();
  http::httpmiddleware::RegisterPlugin();
  http::system::RegisterPlugin();
  http::trellum::RegisterPlugin();
  websocket::RegisterPlugin();
  http::upgrade::RegisterPlugin();
  http::logexport::RegisterPlugin();
  http::project::RegisterPlugin();
  http::ptz::RegisterPlugin();
  http::proxy::RegisterPlugin();
}

}  // namespace corvane::protocolhandler
