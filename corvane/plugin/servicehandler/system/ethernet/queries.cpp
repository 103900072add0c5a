#include "corvane/plugin/servicehandler/system/ethernet/queries.h"

#include <utility>

#include "zel/format.h"
#include "zel/logger.h"

namespace corvane::servicehandler::system::ethernet {

using corvane::protocol::model::EthernetInfo;
using corvane::protocol::model::NetAdapter;
using corvane::protocol::model::NetIPInterface;

namespace {

constexpr const char* kAddressQuery = "Get-NetIPAddress -AddressFamily IPv4 | ConvertTo-Json";
constexpr const char* kDhcpQuery = "Get-NetIPInterface -AddressFamily IPV4 | ConvertTo-Json";
constexpr const char* kGatewayQuery =
    "$arr= Get-NetRoute | where {$_.DestinationPrefix -eq '0.0.0.0/0'}; ConvertTo-Json "
    "-InputObject @($arr)";

template <class T>
zel::Result<std::vector<T>> Query(system::api::ISystemService& ss, const char* command,
                                  const char* name) {
  zel::Result<std::string> out = ss.CallPowershell(command);
  if (!out.ok()) return zel::Errorf("%s callPowershell err %+v", name, out.error());
  std::vector<T> list;
  if (zel::Error err = ParseJsonList(*out, list)) {
    return zel::Errorf("%s json.Unmarshal err %+v", name, err);
  }
  return list;
}

class PowerShell final : public IQueries {
 public:
  explicit PowerShell(system::api::ISystemService& ss) : ss_(ss) {}
  zel::Result<std::vector<NetIPAddress>> Addresses() override {
    return Query<NetIPAddress>(ss_, kAddressQuery, "getNetIPAddress");
  }
  zel::Result<std::vector<NetIPInterface>> Dhcp() override {
    return Query<NetIPInterface>(ss_, kDhcpQuery, "getInterfaceDHCPs");
  }
  zel::Result<std::vector<IPv4DefaultGateway>> Gateways() override {
    return Query<IPv4DefaultGateway>(ss_, kGatewayQuery, "getNetGateways");
  }

 private:
  system::api::ISystemService& ss_;
};

class Native final : public IQueries {
 public:
  explicit Native(std::shared_ptr<platform::net::INetwork> net) : net_(std::move(net)) {}
  zel::Result<std::vector<NetIPAddress>> Addresses() override {
    auto ifs = net_->Interfaces();
    if (!ifs.ok()) return zel::Errorf("getNetIPAddress err %+v", ifs.error());
    std::vector<NetIPAddress> out;
    for (const auto& i : *ifs) {
      for (const auto& a : i.addresses) {
        if (!a.ipv4) continue;
        out.push_back({i.name, i.index, a.ip, a.prefixLength,
                       a.dynamic ? PrefixOrigin::DHCP : PrefixOrigin::Manual});
      }
    }
    return out;
  }
  zel::Result<std::vector<NetIPInterface>> Dhcp() override {
    auto ifs = net_->Interfaces();
    if (!ifs.ok()) return zel::Errorf("getInterfaceDHCPs err %+v", ifs.error());
    std::vector<NetIPInterface> out;
    for (const auto& i : *ifs) {
      int64_t dhcp = 0;
      for (const auto& a : i.addresses) dhcp |= (a.ipv4 && a.dynamic) ? 1 : 0;
      out.push_back({i.name, dhcp, i.index});
    }
    return out;
  }
  zel::Result<std::vector<IPv4DefaultGateway>> Gateways() override {
    auto gws = net_->DefaultGateways();
    if (!gws.ok()) return zel::Errorf("getNetGateways err %+v", gws.error());
    std::vector<IPv4DefaultGateway> out;
    for (const auto& g : *gws) out.push_back({g.ifName, g.ifIndex, g.nextHop});
    return out;
  }

 private:
  std::shared_ptr<platform::net::INetwork> net_;
};

}  // namespace

std::unique_ptr<IQueries> PowerShellQueries(system::api::ISystemService& ss) {
  return std::make_unique<PowerShell>(ss);
}

std::unique_ptr<IQueries> NativeQueries(std::shared_ptr<platform::net::INetwork> net) {
  return std::make_unique<Native>(std::move(net));
}

std::string NetmaskFromPrefix(const std::string& ip, int64_t prefixLength) {
  if (!platform::net::IsDottedIPv4(ip) || prefixLength < 0 || prefixLength > 32) {
    zel::DefaultLogger().Error("ParseCIDR err %+v",
                               zel::Errorf("invalid CIDR address: %s/%d", ip, prefixLength));
    return "0.0.0.0";
  }
  return platform::net::PrefixToMask(static_cast<int>(prefixLength));
}

zel::List<EthernetInfo> JoinPorts(const zel::List<corvane::protocol::config::Network>& ports,
                                  const std::vector<NetAdapter>& adapters,
                                  const std::vector<NetIPAddress>& addresses,
                                  const std::vector<NetIPInterface>& dhcp,
                                  const std::vector<IPv4DefaultGateway>& gateways) {
  zel::List<EthernetInfo> out;
  int64_t index = 0;
  for (const auto& port : ports) {
    EthernetInfo info;
    info.Index = index++;
    for (const auto& d : dhcp) {
      if (d.InterfaceAlias == port.Name) info.Dhcp = d.Dhcp, info.IfIndex = d.IfIndex;
    }
    for (const auto& g : gateways) {
      if (g.InterfaceAlias == port.Name) info.Gateway = g.NextHop;
    }
    for (const auto& a : adapters) {
      if (a.Name == port.Name) info.Connected = a.Status == "Up", info.AliasName = a.Name;
    }
    for (const auto& a : addresses) {
      if (a.InterfaceAlias == port.Name &&
          (a.Origin == PrefixOrigin::DHCP || a.Origin == PrefixOrigin::Manual)) {
        info.IP = a.IPAddress;
        info.Netmask = NetmaskFromPrefix(a.IPAddress, a.PrefixLength);
      }
    }
    if (!info.Connected && info.Dhcp == 1)
      info.Netmask.clear(), info.IP.clear(), info.Gateway.clear();
    out.push_back(info);
  }
  if (out.size() == 1) out.push_back(out[0]);
  for (size_t i = 0; i < out.size(); ++i) out[i].Index = static_cast<int64_t>(i);
  return out;
}

}  // namespace corvane::servicehandler::system::ethernet
