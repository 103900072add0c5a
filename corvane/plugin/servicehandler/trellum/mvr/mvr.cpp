#include "corvane/plugin/servicehandler/trellum/mvr/mvr.h"

#include <memory>

namespace corvane::servicehandler::trellum::mvr {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::mvr
