#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/fiberserver.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/internal/fiberserver.h"

namespace corvane::protocolhandler::http::fiber::fiberserver {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::FiberServer>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::fiber::fiberserver
