#pragma once

namespace demo::twin::x::api {

constexpr std::string_view ComponentID = "go.demo.twin.x";
constexpr std::string_view ObjectName = "twin.x";

class IX {};

}  // namespace demo::twin::x::api
