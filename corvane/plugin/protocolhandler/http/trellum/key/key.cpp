#include "corvane/plugin/protocolhandler/http/trellum/key/key.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/trellum/key/api/key.h"
#include "corvane/plugin/protocolhandler/http/trellum/key/internal/manager/manager.h"

namespace corvane::protocolhandler::http::trellum::key {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::manager::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::trellum::key
