// The system queries behind the port settings: addresses, DHCP flags and
// default gateways, either PowerShell's (as JSON) or the kernel's own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/plugin/servicehandler/system/system/api/system.h"
#include "platform/net/net.h"
#include "zel/json.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::servicehandler::system::ethernet {

enum class PrefixOrigin : int64_t {
  Manual = 1,
  WellKnow = 2,
  DHCP = 3,
  RouterAdvertisement = 4,
  Other = 5
};

struct NetIPAddress {
  std::string InterfaceAlias;
  int64_t IfIndex = 0;
  std::string IPAddress;
  int64_t PrefixLength = 0;
  PrefixOrigin Origin = PrefixOrigin::Other;
  bool operator==(const NetIPAddress&) const = default;
  static constexpr std::string_view TypeName = "ethernet.NetIPAddress";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("InterfaceAlias", &NetIPAddress::InterfaceAlias, "InterfaceAlias"),
        zel::Field("IfIndex", &NetIPAddress::IfIndex, "IfIndex"),
        zel::Field("IPAddress", &NetIPAddress::IPAddress, "IPAddress"),
        zel::Field("PrefixLength", &NetIPAddress::PrefixLength, "PrefixLength"),
        zel::Field("PrefixOrigin", &NetIPAddress::Origin, "PrefixOrigin"),
    };
  }
};

struct IPv4DefaultGateway {
  std::string InterfaceAlias;
  int64_t IfIndex = 0;
  std::string NextHop;
  bool operator==(const IPv4DefaultGateway&) const = default;
  static constexpr std::string_view TypeName = "ethernet.IPv4DefaultGateway";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("InterfaceAlias", &IPv4DefaultGateway::InterfaceAlias, "InterfaceAlias"),
        zel::Field("IfIndex", &IPv4DefaultGateway::IfIndex, "ifIndex"),
        zel::Field("NextHop", &IPv4DefaultGateway::NextHop, "NextHop"),
    };
  }
};

class IQueries {
 public:
  virtual ~IQueries() = default;
  virtual zel::Result<std::vector<NetIPAddress>> Addresses() = 0;
  virtual zel::Result<std::vector<corvane::protocol::model::NetIPInterface>> Dhcp() = 0;
  virtual zel::Result<std::vector<IPv4DefaultGateway>> Gateways() = 0;
};

// The PowerShell queries through the host system service.
std::unique_ptr<IQueries> PowerShellQueries(system::api::ISystemService& ss);
// The kernel's view (netlink): an address with a finite lifetime counts as
// handed out by DHCP, and an interface holding one as a DHCP interface.
std::unique_ptr<IQueries> NativeQueries(std::shared_ptr<platform::net::INetwork> net);

// Parses PowerShell's ConvertTo-Json output as a list: an array, a single
// object (what ConvertTo-Json prints for one item) or nothing.
template <class T>
zel::Error ParseJsonList(const std::string& text, std::vector<T>& out) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    out.clear();
    return {};
  }
  if (text[first] == '{') return zel::json::Unmarshal("[" + text + "]", out);
  return zel::json::Unmarshal(text, out);
}

// "%s/%d" as a CIDR block -> the dotted mask; "0.0.0.0" (logged "ParseCIDR
// err %+v") when it does not parse.
std::string NetmaskFromPrefix(const std::string& ip, int64_t prefixLength);

// Joins the queries into one EthernetInfo per configured port (always at
// least two when one is configured).
zel::List<corvane::protocol::model::EthernetInfo> JoinPorts(
    const zel::List<corvane::protocol::config::Network>& ports,
    const std::vector<corvane::protocol::model::NetAdapter>& adapters,
    const std::vector<NetIPAddress>& addresses,
    const std::vector<corvane::protocol::model::NetIPInterface>& dhcp,
    const std::vector<IPv4DefaultGateway>& gateways);

}  // namespace corvane::servicehandler::system::ethernet
