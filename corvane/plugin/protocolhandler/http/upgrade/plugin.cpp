#include "corvane/plugin/protocolhandler/http/upgrade/plugin.h"

#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/upgrade.h"

namespace corvane::protocolhandler::http::upgrade {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.upgrade", .version = "1.0.0", .components = {upgrade::Component}});
}

}  // namespace corvane::protocolhandler::http::upgrade
