// The UDP component (object "hwcontroller.trellum.udp"): parses its initParm,
// starts the request engine and the media-server socket set at ready,
// implements IUDPHandler over both, and hands the host's addresses of event
// 1011 to the socket set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/media/socket_set.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/console.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::hwcontroller::trellum::udp {

class UDP final : public zel::Component, public api::IUDPHandler {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  // Held for the network-adapter service's sake; the transport calls none of
  // its operations (the adapters arrive as event 1011).
  zel::Inject<corvane::servicehandler::system::ethernet::api::IEthernet> Ethernet{
      this, "servicehandler.system.ethernet"};

  UDP();
  ~UDP() override;

  using api::IUDPHandler::SendMessage;
  zel::Result<protocol::udp::Frame> SendMessage(
      const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
      const std::vector<protocol::model::McuConnMechanism>& mechanisms) override;
  zel::Error SendQuorinMessage(const protocol::model::TLVFrame& frame,
                               const protocol::model::Extra& extra) override;

  const api::Config& config() const { return config_; }
  // The listening socket's local address; every local address unless set
  // before ready (tests keep to the loopback address).
  void SetListenHost(std::string host) { listenHost_ = std::move(host); }
  // The listening port (0 while the engine is not started).
  uint16_t ListenPort() const;

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnShutdown() override;

 private:
  void Start();
  zel::Reply UpdateConnectByIPUpdate(const zel::IMessage& message);

  zel::LoggerPtr logger_;
  api::Config config_;
  std::string listenHost_ = "0.0.0.0";
  std::unique_ptr<internal::Console> console_;
  std::unique_ptr<media::MediaSocketSet> quorin_;
};

// The program's single UDP component.
std::shared_ptr<zel::IMessageHandler> New();
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::udp
