#include "corvane/plugin/servicehandler/devicediscovery/internal/registry.h"

#include <algorithm>

namespace corvane::servicehandler::devicediscovery::internal {

std::vector<int64_t> ClientTypesOf(int64_t modelId, const ClientTypes& table) {
  std::vector<int64_t> out;
  for (const auto& ct : table) {
    for (const auto& s : ct.SupportDevices) {
      if (s.ModelID == modelId) out.push_back(ct.ClientType);
    }
  }
  return out;
}

std::vector<protocol::model::Device> ListDevices(std::vector<protocol::model::Device> devices,
                                                 const std::vector<int64_t>& wanted, const ClientTypes& table) {
  if (!wanted.empty()) {
    std::erase_if(devices, [&](const protocol::model::Device& d) {
      auto types = ClientTypesOf(d.ModelID, table);
      return std::none_of(types.begin(), types.end(), [&](int64_t t) {
        return std::find(wanted.begin(), wanted.end(), t) != wanted.end();
      });
    });
  }
  std::stable_sort(devices.begin(), devices.end(),
                   [](const auto& a, const auto& b) { return a.IP < b.IP; });
  return devices;
}

}  // namespace corvane::servicehandler::devicediscovery::internal
