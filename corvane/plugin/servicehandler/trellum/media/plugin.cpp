#include "corvane/plugin/servicehandler/trellum/media/plugin.h"

#include "corvane/plugin/servicehandler/trellum/media/media.h"

namespace corvane::servicehandler::trellum::media {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::media
