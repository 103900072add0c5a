// The media-server command component "hwcontroller.trellum.media": asks a
// Quorin media server for its program list and controls its programs. The
// requests go out through the UDP component's media-server sockets; the
// servers' answers come back as events of those sockets, not as results.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/hwcontroller/trellum/media/api/media.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "zel/zel.h"

namespace corvane::hwcontroller::trellum::media {

class Manager final : public zel::Component, public api::IMediaHandler {
 public:
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::hwcontroller::trellum::udp::api::IUDPHandler> UDP{
      this, "hwcontroller.trellum.udp"};

  zel::Reply HandleMessage(const zel::IMessage& message) override;

  zel::Error ControlMediaPrograms(int64_t option, const std::string& ip, int64_t port,
                                  const std::vector<int64_t>& programIDs) override;
  zel::Error GetMediaServerPrograms(const std::string& ip, int64_t port) override;

  // The logger of the component (the "mediaServer" logger once ready).
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }

 protected:
  zel::Error OnReady() override;

 private:
  zel::ILogger& Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }
  zel::Error Send(uint16_t tag, std::vector<uint8_t> value, const std::string& ip, int64_t port);

  zel::LoggerPtr logger_;
};

// The content tag of a program option; 0 for an option that has none.
uint16_t ControlTag(int64_t option);

// The program's single media Manager.
std::shared_ptr<zel::IMessageHandler> New();

// Listed by the hardware plugin's registration function.
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::media
