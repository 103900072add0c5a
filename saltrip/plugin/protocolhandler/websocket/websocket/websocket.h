// The link component `Client`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "saltrip/plugin/datacenter/api/datacenter.h"
#include "saltrip/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "platform/ws/link.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace saltrip::protocolhandler::websocket::websocket {

// The component's initParm.
struct ClientConfig {
  int64_t ReadBufferSize = 0;    // bytes; 0: the WebSocket layer's default
  int64_t WriteBufferSize = 0;   // bytes; 0: default
  int64_t HandShakeTimeout = 0;  // seconds; 0: 10 s (a silent peer never stalls the redial)
  // The main program's certificate, the only one trusted.
  std::string CertFile = "../corvane/config/common/server.crt";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ReadBufferSize", &ClientConfig::ReadBufferSize, "readBufferSize"),
                      zel::Field("WriteBufferSize", &ClientConfig::WriteBufferSize, "writeBufferSize"),
                      zel::Field("HandShakeTimeout", &ClientConfig::HandShakeTimeout, "handShakeTimeout"),
                      zel::Field("CertFile", &ClientConfig::CertFile, "certFile")};
  }
};

class Client final : public zel::Component, public api::IWebsocket {
 public:
  zel::Inject<saltrip::datacenter::api::DataCenter> Datacenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};

  Client();
  ~Client() override;

  zel::Reply HandleMessage(const zel::IMessage& message) override;
  void Broadcast(std::string_view data) override;
  zel::Error Disconnect(const std::string& addr) override;
  bool IsConnClosed(const zel::Error& err) override;
  bool Ping(const std::string& addr) override;

  // Writes what is queued, then ends the writers and the dialling loops (at
  // shutdown; zel.toml lists the supervisor first, so its last reports are
  // queued by then).
  void Close();

  // Whether the link to addr is open on this side (a report goes only there).
  bool Connected(const std::string& addr) const;
  // The link's settings after object init (tests shorten the period).
  platform::ws::LinkConfig& LinkConfig() { return linkConfig_; }
  // How long Broadcast waits for room in a full queue before it closes that
  // connection.
  std::chrono::milliseconds fullQueueWait{3000};

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnShutdown() override;

 private:
  struct Outbox;
  zel::Error Initializer();
  void Writer(const std::string& addr, std::shared_ptr<Outbox> box);

  ClientConfig config_;
  bool configured_ = false;
  platform::ws::LinkConfig linkConfig_;
  std::unique_ptr<platform::ws::Links> links_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Outbox>> outboxes_;  // one per peer address
  zel::LoggerPtr logger_ = zel::GetDefaultLogger();
};

// "go.saltrip.protocolhandler.websocket.websocket" 1.0.0; the single instance.
extern const zel::ComponentRecord Component;

}  // namespace saltrip::protocolhandler::websocket::websocket
