// The PC's network adapter hardware, and the adapter names of the console's
// Ethernet ports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::datacenter::manager::internal::sysconfig {

using AdapterHardwareList =
    std::function<zel::Result<std::vector<protocol::model::NetAdapterHardware>>()>;

// The adapters below `sysClassNet` (normally /sys/class/net) that sit on a
// PCI bus: the interface name, the driver as description, and the PCI bus
// number. Virtual interfaces (loopback, bridges, veth) have no bus and are
// left out.
zel::Result<std::vector<protocol::model::NetAdapterHardware>> GetNetAdapterHardware(
    const std::string& sysClassNet = "/sys/class/net");

// Sets the Name of each port by its printed number: port 1 takes the name of
// the adapter on bus 3, port 2 the one on bus 4 (the last match wins); other
// ports keep the name from the file.
void GetNetworkConfigByHardware(zel::List<protocol::config::Network>& networks,
                                const std::vector<protocol::model::NetAdapterHardware>& hardware);

}  // namespace corvane::datacenter::manager::internal::sysconfig
