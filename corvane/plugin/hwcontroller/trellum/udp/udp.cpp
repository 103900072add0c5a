#include "corvane/plugin/hwcontroller/trellum/udp/udp.h"

#include "zel/json.h"

namespace corvane::hwcontroller::trellum::udp {
UDP::UDP() = default;

UDP::~UDP() {
  if (console_) console_->Shutdown();
}

zel::Reply UDP::SystemMessage(const zel::IMessage& message) {
  // The outcome of a step is logged by the step; the runtime is never told.
  if (message.GetCode() == zel::kSystemInit &&
      zel::AnyCast<std::string>(message.GetData()) == nullptr) {
    // Object-init data that is no text leaves the configuration as it was.
    (logger_ ? *logger_ : zel::DefaultLogger()).Error("data is not string");
    return zel::NoReply();
  }
  (void)zel::Component::SystemMessage(message);
  return zel::NoReply();
}

zel::Error UDP::OnInit(const std::string& initParm) {
  api::Config config;
  if (zel::Error err = zel::json::Unmarshal(initParm, config)) {
    zel::Error failed = zel::Errorf("unmarshal failed ,err is %v", err);
    (logger_ ? *logger_ : zel::DefaultLogger()).Error("%v", failed);
    return failed;
  }
  config_ = std::move(config);
  return {};
}

zel::Error UDP::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, api::ObjectName);
  if (!logger.ok()) {
    zel::Error err = zel::Errorf("get logger component failed ,err is %v", logger.error());
    zel::DefaultLogger().Error("%v", err);
    return err;
  }
  logger_ = *logger;
  if (!config_.EnableUnitTest) Start();
  HandleEvent(api::EventNetAdapterChanged, &UDP::UpdateConnectByIPUpdate);
  return {};
}

void UDP::Start() {
  internal::Base base{.EventDispatcher = EventDispatcher.get(),
                      .Exception = Exception.get(),
                      .Logger = logger_,
                      .Config = config_};
  console_ = std::make_unique<internal::Console>(base, listenHost_);
  if (zel::Error err = console_->Connect()) logger_->Error("udp connect failed %v", err);
  // The media-server sockets open when event 1011 names the host's addresses.
  quorin_ = std::make_unique<media::MediaSocketSet>(
      media::SocketSetConfig{.quorinPort = config_.QuorinPort,
                             .boardCastPorts = config_.BoardCastPorts},
      media::SocketSetDeps{
          .events = EventDispatcher.get(), .exception = Exception.get(), .logger = logger_});
  if (zel::Error err = quorin_->Start()) logger_->Error("quorin start failed %v", err);
}

// A stop changes nothing: the console link and the media-server sockets
// serve on when a power request leaves the program running. Shutdown ends
// the request engine, and the media-server sockets with their tasks too.
zel::Error UDP::OnShutdown() {
  if (console_) console_->Shutdown();
  if (quorin_) quorin_->Close();
  return {};
}

uint16_t UDP::ListenPort() const { return console_ ? console_->ListenPort() : 0; }

zel::Result<protocol::udp::Frame> UDP::SendMessage(
    const protocol::udp::Header& header, std::vector<protocol::udp::FrameRequestBody> bodies,
    const std::vector<protocol::model::McuConnMechanism>& mechanisms) {
  if (!console_) return zel::Error("udp transport is not started");
  return console_->SendMessage(header, std::move(bodies), mechanisms);
}

zel::Error UDP::SendQuorinMessage(const protocol::model::TLVFrame& frame,
                                  const protocol::model::Extra& extra) {
  if (!quorin_) return zel::Error("quorin send message failed");
  return quorin_->SendQuorinMessage(frame, extra);
}

zel::Reply UDP::UpdateConnectByIPUpdate(const zel::IMessage& message) {
  auto ips = media::AdapterIPs(message.GetData());
  if (!ips) {
    zel::Error err("updateConnectByIPUpdate call GetData error");
    logger_->Error("%v", err);
    return zel::NoReply(err);
  }
  // Opens the sockets of added addresses, closes those of removed ones and
  // keeps the new list, whether or not the sockets could be opened.
  if (quorin_) quorin_->UpdateAddresses(*ips);
  return zel::NoReply();
}

std::shared_ptr<zel::IMessageHandler> New() {
  static const std::shared_ptr<UDP> one = std::make_shared<UDP>();
  return one;
}

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::hwcontroller::trellum::udp
