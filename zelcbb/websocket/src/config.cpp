// WebSocketConfig from the JSON of a component's initParm.
#include "zel/json.h"
#include "zel/websocket_server.h"

namespace zel {

Result<WebSocketConfig> ParseWebSocketConfig(std::string_view json) {
  WebSocketConfig out;
  if (Error err = json::Unmarshal(json, static_cast<WebSocketSettings&>(out))) return err;
  return out;
}

}  // namespace zel
