#pragma once

namespace demo::hw::udp::api {

constexpr std::string_view ComponentID = "go.demo.hw.udpx";
constexpr std::string_view ObjectName = "hw.udp";

class IUdp {};

}  // namespace demo::hw::udp::api
