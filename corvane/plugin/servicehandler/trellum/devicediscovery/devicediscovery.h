// The discovery responder component
// "go.corvane.servicehandler.trellum.devicediscovery".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvane/common/protocol/binary/byte_io.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/servicehandler/trellum/devicediscovery/api/devicediscovery.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::devicediscovery {

class Responder final : public zel::Component {
 public:
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};

  Responder();
  // Ends the reading task and closes the socket.
  ~Responder() override;

  // Tests: a logger without the runtime.
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  // The port the listener is bound to; 0 before run or when listening failed.
  uint16_t Port() const;

  // The answer to one datagram, or none (each reason logged).
  std::optional<protocol::binary::Bytes> Answer(protocol::binary::ByteView datagram);

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  struct Listener;
  void ReadLoop(std::shared_ptr<Listener> listener);

  api::Config config_;
  zel::LoggerPtr logger_;
  std::shared_ptr<Listener> listener_;
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.devicediscovery" 1.0.0; a new
// Responder per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::devicediscovery
