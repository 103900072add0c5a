#include "corvane/plugin/protocolhandler/http/logexport/plugin.h"

#include "corvane/plugin/protocolhandler/http/logexport/logexport/logexport.h"
#include "zel/logger.h"

namespace corvane::protocolhandler::http::logexport {

void RegisterPlugin() {
  zel::Error err = zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.logexport", .version = "1.0.0", .components = {logexport::Component}});
  if (err) {
    if (auto logger = zel::GetDefaultLogger()) logger->Fatal("registerPlugin error %s", err.Text());
  }
}

}  // namespace corvane::protocolhandler::http::logexport
