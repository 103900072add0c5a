#include "corvane/plugin/protocolhandler/http/trellum/kvm/kvm.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/trellum/kvm/api/kvm.h"
#include "corvane/plugin/protocolhandler/http/trellum/kvm/internal/manager/manager.h"

namespace corvane::protocolhandler::http::trellum::kvm {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::trellum::kvm
