#include "corvane/plugin/protocolhandler/http/system/system/system.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/system/system/api/system.h"
#include "corvane/plugin/protocolhandler/http/system/system/internal/manager.h"

namespace corvane::protocolhandler::http::system::system {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::system::system
