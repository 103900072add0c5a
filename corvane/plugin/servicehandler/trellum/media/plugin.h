// The plugin of the media service component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::media {

inline constexpr const char* PluginID = "go.servicehandler.trellum.media";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::media
