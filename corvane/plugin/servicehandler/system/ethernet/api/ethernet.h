// The network-adapter service: the console PC's interfaces, the settings of
// the console's configured Ethernet ports, the network mode, ping, and the
// switch of a port to a static address or DHCP. It posts event 1011 with the
// new std::vector<model::NetAdapter> whenever the interface list changes
// (checked every 2 s).
//
//   zel::Inject<corvane::servicehandler::system::ethernet::api::IEthernet> Ethernet{
//       this, "servicehandler.system.ethernet"};
//   zel::Result<model::Ethernet> eth = Ethernet->GetEthernetInfo(true);
//   zel::Result<std::vector<model::NetAdapter>> adapters = Ethernet->GetNetAdapter();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::datacenter::api {
class DataCenter;
}
namespace corvane::servicehandler::system::system::api {
class ISystemService;
}

namespace corvane::servicehandler::system::ethernet::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.system.ethernet";
constexpr std::string_view ObjectName = "servicehandler.system.ethernet";

// Event posted (data: std::vector<model::NetAdapter>) when the interfaces change.
inline constexpr uint32_t EventNetAdapterChanged = 1011;

class IEthernet {
 public:
  virtual ~IEthernet() = default;
  // Mode and port settings; without refresh the last ones built when they
  // hold at least one port. Failure: "getEthernetInfo err %+v".
  virtual zel::Result<corvane::protocol::model::Ethernet> GetEthernetInfo(bool refresh) = 0;
  // 1 without a switch team ("Get-NetSwitchTeam" prints nothing), else 2; a
  // failed query answers 1 with the error.
  virtual zel::Result<corvane::protocol::model::NetworkMode> GetEthernetMode() = 0;
  // The interfaces (Name, Status "Up"/"Disconnect", IfIndex, IP), the last
  // list read when there is one. Failure: "getNetAdapter net.Interfaces err %+v".
  virtual zel::Result<std::vector<corvane::protocol::model::NetAdapter>> GetNetAdapter() = 0;
  // Two ICMP echo requests 10 ms apart within 200 ms: true when both answered.
  virtual bool Ping(const std::string& ip) = 0;
  // Switches the adapter (a name of one of the PC's interfaces) to DHCP.
  virtual zel::Error SetDHCP(const std::string& name) = 0;
  // Sets the adapter's static IPv4 address, mask and gateway from the
  // record's IP, Netmask and Gateway (dotted IPv4 texts; an empty gateway
  // sets none).
  virtual zel::Error SetStaticIP(const std::string& name,
                                 const corvane::protocol::model::EthernetInfo& info) = 0;
};

// The configured port lists of the network XML file (data tag 20009).
struct NetworkLists {
  zel::List<corvane::protocol::config::Network> networks;        // used in mode 1
  zel::List<corvane::protocol::config::Network> backupNetworks;  // used in mode 2
};

// The mode and the port list it uses.
struct ModeAndNetworks {
  corvane::protocol::model::NetworkMode mode = corvane::protocol::model::NetWorkIndependent;
  zel::List<corvane::protocol::config::Network> networks;
};

// Reads tag 20009. Errors: the data center's (logged "GetNetworkConfig err
// %+v"), "get network config from datacenter is nil", "get network config
// from datacenter is not NetworkDeviceConfig".
zel::Result<NetworkLists> GetNetworkConfig(corvane::datacenter::api::DataCenter& dc);

// "Get-NetSwitchTeam" through `ss`: empty output 1, any output 2; a failure
// is logged "getEthernetMode err %v" and answers 1 with the error.
zel::Result<corvane::protocol::model::NetworkMode> GetEthernetMode(
    corvane::servicehandler::system::system::api::ISystemService& ss);

// The network XML's lists and the mode, answering the list of that mode.
// Errors: "getNetworkConfig err %+v", "getEthernetMode err %+v" around the cause.
zel::Result<ModeAndNetworks> GetEthernetModeAndCfgList(
    corvane::datacenter::api::DataCenter& dc,
    corvane::servicehandler::system::system::api::ISystemService& ss);

}  // namespace corvane::servicehandler::system::ethernet::api
