// The agent's web server ("protocolhandler.http.fiber.fiberserver"): HTTPS
// only, on all interfaces at the port of the command line, with the main
// program's certificate pair. It offers the main program's FiberServer
// interface; the link registers the agent's WebSocket endpoint on it.
#pragma once

#include <string_view>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"

namespace mirelk::protocolhandler::http::fiber::fiberserver::api {

constexpr std::string_view ComponentID = "go.mirelk.protocolhandler.http.fiber.fiberserver";
constexpr std::string_view ObjectName = "protocolhandler.http.fiber.fiberserver";

using FiberServer = corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer;
using corvane::protocolhandler::http::fiber::fiberserver::api::ErrInvalidServer;

// The certificate pair, found through the main program's installation
// directory beside the agent's.
inline constexpr const char* kCertFile = "../corvane/config/common/server.crt";
inline constexpr const char* kKeyFile = "../corvane/config/common/server.key";

}  // namespace mirelk::protocolhandler::http::fiber::fiberserver::api
