#pragma once

namespace demo::hw::fpga::api {

// The other system's fixed ID: kept as written.
constexpr std::string_view ComponentID = "go.other.hw.fpga";
constexpr std::string_view ObjectName = "hw.fpga";

class IFpga {};

}  // namespace demo::hw::fpga::api
