#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/devicediscovery.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/internal/devicediscovery.h"

namespace corvane::protocolhandler::http::devicediscovery::devicediscovery {

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  return std::make_shared<internal::DeviceDiscovery>();
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::devicediscovery::devicediscovery
