#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"

#include <memory>

namespace corvane::servicehandler::trellum::smartscreen {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::smartscreen
