// Hand-over of an upgraded HTTP connection to the WebSocket side. The two
// overloads live in ws_plain.cpp and ws_tls.cpp, so that the WebSocket stream
// templates are compiled apart from the HTTP session.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "server.h"

namespace platform::web::detail {

struct WsStart {
  std::function<void(std::shared_ptr<WsConn>)> onOpen;
  WsOptions options;
  std::string target;
  Headers headers;
  std::string remoteAddr;
  std::string localAddr;
};

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

void StartWebSocket(Server& server, boost::beast::tcp_stream&& stream, UpgradeRequest&& req,
                    WsStart&& start);
void StartWebSocket(Server& server, boost::beast::ssl_stream<boost::beast::tcp_stream>&& stream,
                    UpgradeRequest&& req, WsStart&& start);

}  // namespace platform::web::detail
