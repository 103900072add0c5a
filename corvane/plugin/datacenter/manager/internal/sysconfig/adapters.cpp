#include "corvane/plugin/datacenter/manager/internal/sysconfig/adapters.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "corvane/common/util/network/network.h"
#include "zel/format.h"

namespace corvane::datacenter::manager::internal::sysconfig {

namespace fs = std::filesystem;
namespace network = corvane::util::network;

zel::Result<std::vector<protocol::model::NetAdapterHardware>> GetNetAdapterHardware(
    const std::string& sysClassNet) {
  std::error_code ec;
  fs::directory_iterator it(sysClassNet, ec);
  if (ec) return zel::Errorf("list %s: %s", sysClassNet, ec.message());
  std::vector<protocol::model::NetAdapterHardware> out;
  for (const fs::directory_entry& entry : it) {
    // device -> ../../../0000:03:00.0 for a PCI adapter: domain:bus:slot.function.
    const fs::path device = fs::canonical(entry.path() / "device", ec);
    if (ec) continue;
    const std::string pci = device.filename().string();
    if (pci.size() < 12 || pci[4] != ':' || pci[7] != ':') continue;
    protocol::model::NetAdapterHardware hw;
    hw.Name = entry.path().filename().string();
    hw.Bus = std::strtol(pci.substr(5, 2).c_str(), nullptr, 16);
    const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", ec);
    hw.InterfaceDescription = ec ? std::string() : driver.filename().string();
    ec.clear();
    out.push_back(std::move(hw));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

void GetNetworkConfigByHardware(zel::List<protocol::config::Network>& networks,
                                const std::vector<protocol::model::NetAdapterHardware>& hardware) {
  for (protocol::config::Network& net : networks) {
    for (const auto& hw : hardware) {
      if ((net.SilkScreenName == network::SilkEthernet1 && hw.Bus == network::SilkEthernet1BusID) ||
          (net.SilkScreenName == network::SilkEthernet2 && hw.Bus == network::SilkEthernet2BusID)) {
        net.Name = hw.Name;
      }
    }
  }
}

}  // namespace corvane::datacenter::manager::internal::sysconfig
