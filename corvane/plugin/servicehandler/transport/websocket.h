// The device-link component "go.corvane.transport.websocket" (type Client).
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/servicehandler/transport/api/transport.h"
#include "platform/ws/ws.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::servicehandler::transport {

// The component's initParm; a number of 0 or less and an empty url take the
// default. Only `URL` is used: the dialer keeps its own buffer sizes and
// time-outs (connect 3 s, handshake 500 ms).
struct ClientConfig {
  int64_t ReadBufferSize = 2048;
  int64_t WriteBufferSize = 2048;
  int64_t HandshakeTimeout = 3000000000;  // nanoseconds
  std::string URL = "/tessil/v1/ws";
  bool operator==(const ClientConfig&) const = default;
  static constexpr std::string_view TypeName = "websocket.clientConfig";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ReadBufferSize", &ClientConfig::ReadBufferSize, "readbuffersize"),
                      zel::Field("WriteBufferSize", &ClientConfig::WriteBufferSize, "writebuffersize"),
                      zel::Field("HandshakeTimeout", &ClientConfig::HandshakeTimeout, "handshaketimeout"),
                      zel::Field("URL", &ClientConfig::URL, "url")};
  }
};

// Codes of the project messages that also go out as events.
inline constexpr uint32_t kProjectTags[] = {0xC0100, 0xC0104, 0xC0105, 0xC0106};

class Client final : public zel::Component, public api::Transporter {
 public:
  Client();
  ~Client() override;  // closes the links; their callbacks no longer reach this object

  zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceDiscovery{
      this, "devicediscovery.devicediscovery"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::datacenter::api::DataCenter> Datacenter{this, "datacenter"};

  zel::Error Connect(const std::string& addr, const std::string& scheme) override;
  zel::Error Disconnect(const std::string& addr) override;
  bool Ping(const std::string& addr) override;

  const ClientConfig& Config() const { return config_; }
  // The link's handling of one received message (public for tests).
  void HandleLinkMessage(const std::string& addr, const platform::ws::Message& msg);

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;

 private:
  struct Link;
  std::shared_ptr<Link> Find(const std::string& addr);
  void OnLinkClosed(const std::shared_ptr<Link>& link, const platform::ws::CloseInfo& why);

  // The links' callbacks reach the client through this, sharing its lock;
  // the destructor clears it under the lock alone.
  struct Guard {
    std::shared_mutex mu;
    Client* self = nullptr;
  };
  std::shared_ptr<Guard> guard_;
  ClientConfig config_;
  zel::LoggerPtr logger_;
  std::mutex connLock_;  // serialises Connect
  std::mutex listMu_;
  std::unordered_map<std::string, std::shared_ptr<Link>> connList_;
};

// "go.corvane.transport.websocket" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::transport
