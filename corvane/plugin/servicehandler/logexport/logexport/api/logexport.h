// The log-export service (object "servicehandler.logexport.logexport").
#pragma once

#include <string_view>

namespace corvane::servicehandler::logexport::logexport::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.logexport.logexport";
constexpr std::string_view ObjectName = "servicehandler.logexport.logexport";

}  // namespace corvane::servicehandler::logexport::logexport::api
