#include "corvane/plugin/protocolhandler/http/httpmiddleware/recover/recover.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/httpmiddleware/recover/api/recover.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/recover/internal/recover.h"

namespace corvane::protocolhandler::http::httpmiddleware::recover {

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  return std::make_shared<internal::RecoverMiddleware>();
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::httpmiddleware::recover
