#include "zelcbb/websocket/plugin.h"

namespace zel::websocket {

constexpr std::string_view ComponentID = "go.zel.websocket";

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "zelcbb/websocket", .components = {Component}});
}

}  // namespace zel::websocket
