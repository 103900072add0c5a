#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::kvm::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.kvm";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.kvm";

}  // namespace corvane::protocolhandler::http::trellum::kvm::api
