// The key-display push adapter component.
#pragma once

#include <memory>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/api/ostrand.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/plugin.h"
#include "zel/websocket_server.h"

namespace corvane::hwcontroller::trellum::ostrand {

class Manager final : public zel::Component, public api::IOstrandHandler {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::WebSocket> WebSocket{this, "websocket"};

  // Every system message, command and event: no reply, no error.
  zel::Reply HandleMessage(const zel::IMessage& message) override;
  void SendData(const std::vector<uint8_t>& data) override;
};

// The program's single adapter.
std::shared_ptr<zel::IMessageHandler> New();
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::ostrand
