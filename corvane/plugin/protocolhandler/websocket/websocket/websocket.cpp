#include "corvane/plugin/protocolhandler/websocket/websocket/websocket.h"

#include <memory>

#include "corvane/plugin/protocolhandler/websocket/websocket/internal/server.h"

namespace corvane::protocolhandler::websocket::websocket {

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static const auto one = std::make_shared<internal::Server>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::websocket::websocket
