#pragma once

namespace demo::web::server::api {

constexpr std::string_view ComponentID = "go.demo.web.server";
constexpr std::string_view ObjectName = "web.server";

}  // namespace demo::web::server::api
