// The registry's read side: which client types show a device, and the device
// list as GetDevices answers it.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/device.h"

namespace corvane::servicehandler::devicediscovery::internal {

using ClientTypes = std::vector<protocol::config::ClientTypeConfig>;

// Every client type whose supported models hold `modelId`, in table order,
// once for each matching entry.
std::vector<int64_t> ClientTypesOf(int64_t modelId, const ClientTypes& table);

// The devices that at least one of `wanted` shows (all when `wanted` is
// empty), sorted by their address text in ascending byte order (so
// "192.168.0.10" comes before "192.168.0.9").
std::vector<protocol::model::Device> ListDevices(std::vector<protocol::model::Device> devices,
                                                 const std::vector<int64_t>& wanted, const ClientTypes& table);

}  // namespace corvane::servicehandler::devicediscovery::internal
