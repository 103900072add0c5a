#include "corvane/plugin/hwcontroller/trellum/ostrand/ostrand.h"

namespace corvane::hwcontroller::trellum::ostrand {

zel::Reply Manager::HandleMessage(const zel::IMessage& message) {
  switch (message.GetType()) {
    case zel::kMessageTypeSystem:
    case zel::kMessageTypeCommand:
    case zel::kMessageTypeEvent:
      return zel::NoReply();
    default:
      return zel::NoReply(zel::Error("message type is not defined"));
  }
}

void Manager::SendData(const std::vector<uint8_t>& data) {
  // A client that cannot be written to is the WebSocket server's business.
  if (WebSocket) {
    (void)WebSocket->Broadcast(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
}

std::shared_ptr<zel::IMessageHandler> New() {
  static const std::shared_ptr<Manager> one = std::make_shared<Manager>();
  return one;
}

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::ostrand
