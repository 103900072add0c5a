// WebSocket connections on plain TCP.
#include "ws_impl.hpp"

namespace platform::web::detail {

void StartWebSocket(Server& server, beast::tcp_stream&& stream, UpgradeRequest&& req,
                    WsStart&& start) {
  StartWs(server, std::move(stream), std::move(req), std::move(start));
}

}  // namespace platform::web::detail
