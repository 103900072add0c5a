#include "corvane/plugin/protocolhandler/http/trellum/system/system.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/trellum/system/api/system.h"
#include "corvane/plugin/protocolhandler/http/trellum/system/internal/manager/manager.h"

namespace corvane::protocolhandler::http::trellum::system {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::trellum::system
