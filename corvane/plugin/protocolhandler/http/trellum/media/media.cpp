#include "corvane/plugin/protocolhandler/http/trellum/media/media.h"

#include <memory>

#include "corvane/plugin/protocolhandler/http/trellum/media/api/media.h"
#include "corvane/plugin/protocolhandler/http/trellum/media/internal/manager/manager.h"

namespace corvane::protocolhandler::http::trellum::media {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::trellum::media
