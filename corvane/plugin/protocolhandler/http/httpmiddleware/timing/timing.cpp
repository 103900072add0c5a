#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/timing.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/api/timing.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/timing/internal/timing.h"

namespace corvane::protocolhandler::http::httpmiddleware::timing {

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  return std::make_shared<internal::TimingMiddleware>();
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &New};

}  // namespace corvane::protocolhandler::http::httpmiddleware::timing
