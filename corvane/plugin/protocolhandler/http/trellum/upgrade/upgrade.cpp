#include "corvane/plugin/protocolhandler/http/trellum/upgrade/upgrade.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/trellum/upgrade/api/upgrade.h"
#include "corvane/plugin/protocolhandler/http/trellum/upgrade/internal/upgrade/upgrade.h"

namespace corvane::protocolhandler::http::trellum::upgrade {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::Upgrade>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::trellum::upgrade
