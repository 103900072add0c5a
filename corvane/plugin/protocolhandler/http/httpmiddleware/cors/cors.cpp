#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/cors.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/api/cors.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/internal/cors.h"

namespace corvane::protocolhandler::http::httpmiddleware::cors {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::CorsMiddleware>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::httpmiddleware::cors
