// Hand-over of an upgraded HTTP connection to the WebSocket side (ws.cpp),
// compiled apart from the HTTP session.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server.h"

namespace platform::web::detail {

struct WsStart {
  // Runs on the connection's callback strand once the handshake is done.
  std::function<void(std::shared_ptr<WsConn>)> onOpen;
  WsOptions options;
  std::string target;
  Headers headers;
  std::string remoteAddr;
  std::string localAddr;
  // TLS below: the WebSocket frames go through the stream's record layer
  // (otherwise straight to the socket, header and payload in one write).
  bool secure = false;
};

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

class AnyStream;
void StartWebSocket(Server& server, AnyStream&& stream, UpgradeRequest&& req, WsStart&& start);

}  // namespace platform::web::detail
