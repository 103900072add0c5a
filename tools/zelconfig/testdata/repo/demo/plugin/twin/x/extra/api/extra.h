#pragma once

namespace demo::twin::x::extra::api {

constexpr std::string_view ComponentID = "go.demo.twin.x.extra";
constexpr std::string_view ObjectName = "twin.x.extra";

}  // namespace demo::twin::x::extra::api
