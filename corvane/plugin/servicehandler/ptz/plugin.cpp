#include "corvane/plugin/servicehandler/ptz/plugin.h"

#include "corvane/plugin/servicehandler/ptz/ptz/ptz.h"

namespace corvane::servicehandler::ptz {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "0.0.1", .components = {ptz::Component}});
}

}  // namespace corvane::servicehandler::ptz
