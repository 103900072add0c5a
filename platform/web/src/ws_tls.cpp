// WebSocket connections on TLS.
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "ws_impl.hpp"

namespace platform::web::detail {

void StartWebSocket(Server& server, beast::ssl_stream<beast::tcp_stream>&& stream,
                    UpgradeRequest&& req, WsStart&& start) {
  StartWs(server, std::move(stream), std::move(req), std::move(start));
}

}  // namespace platform::web::detail
