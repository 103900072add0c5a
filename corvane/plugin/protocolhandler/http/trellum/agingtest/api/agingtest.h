#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::agingtest::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.agingtest";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.agingtest";

}  // namespace corvane::protocolhandler::http::trellum::agingtest::api
