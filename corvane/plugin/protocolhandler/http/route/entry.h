// Entry-point forms shared by the components of the web API.
#pragma once

#include "zel/zel.h"

namespace corvane::protocolhandler::http::route {

inline constexpr const char* kMessageTypeUndefined = "message type is not defined";

// A component that handles system messages only: every command and event is
// answered with "message type is not defined".
class SystemOnlyComponent : public zel::Component {
 public:
  zel::Reply HandleMessage(const zel::IMessage& message) override;
};

}  // namespace corvane::protocolhandler::http::route
