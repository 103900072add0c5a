#pragma once

namespace demo::hw::mcu::api {

inline constexpr std::string_view ComponentID = "go.demo.hw.mcu";
inline constexpr std::string_view ObjectName = "hw.mcu";

class IMcu {};

}  // namespace demo::hw::mcu::api
