#include "corvane/plugin/servicehandler/trellum/keyboard/command/command.h"

#include <memory>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"

namespace corvane::servicehandler::trellum::keyboard::command {

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<internal::manager::Manager>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::keyboard::command
