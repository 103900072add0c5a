// The PC's network addresses.
#pragma once

#include <string>
#include <vector>

#include "zel/result.h"

namespace corvane::util::network {

// The console's Ethernet ports as printed on its case, and the bus numbers of
// the adapters behind them.
inline constexpr int SilkEthernet1 = 1;
inline constexpr int SilkEthernet2 = 2;
inline constexpr int SilkEthernet1BusID = 3;
inline constexpr int SilkEthernet2BusID = 4;

// The dotted texts of all non-loopback IPv4 addresses of the PC's interfaces,
// in the system's order.
zel::Result<std::vector<std::string>> GetIps();

// The dotted texts of every IPv4 address of the PC's interfaces, loopback
// included, in the system's order: the addresses that are this PC's own.
zel::Result<std::vector<std::string>> GetLocalMachineUsedIps();

}  // namespace corvane::util::network
