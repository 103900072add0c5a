#include "corvane/plugin/protocolhandler/http/route/entry.h"

namespace corvane::protocolhandler::http::route {

zel::Reply SystemOnlyComponent::HandleMessage(const zel::IMessage& message) {
  if (message.GetType() == zel::kMessageTypeSystem) return SystemMessage(message);
  return zel::NoReply(zel::Error(kMessageTypeUndefined));
}

}  // namespace corvane::protocolhandler::http::route
