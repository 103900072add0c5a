#include "corvane/plugin/servicehandler/ptz/ptz/ptz.h"

#include "corvane/plugin/servicehandler/ptz/ptz/api/ptz.h"
#include "corvane/plugin/servicehandler/ptz/ptz/internal/manager.h"

namespace corvane::servicehandler::ptz::ptz {

const zel::ComponentRecord Component{std::string(api::ComponentID), "0.0.1", &internal::New};

}  // namespace corvane::servicehandler::ptz::ptz
