#include "corvane/plugin/servicehandler/system/ethernet/ethernet.h"

#include <future>
#include <utility>

#include "corvane/common/util/conver/conver.h"
#include "corvane/common/util/trace/trace.h"
#include "corvane/plugin/servicehandler/system/ethernet/queries.h"
#include "platform/shell/powershell.h"
#include "zel/format.h"

namespace corvane::servicehandler::system::ethernet {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace trace = corvane::util::trace;

namespace {

// The %v text of the configured ports: [{1 Ethernet 192.168.0.10 ...} ...].
std::string NetworksText(const zel::List<config::Network>& networks) {
  std::string out = "[";
  for (const config::Network& n : networks) {
    if (out.size() > 1) out += ' ';
    out += zel::Format("{%d %s %s %s %s}", n.SilkScreenName, n.Name, n.DefaultIp, n.DefaultNetMask,
                       n.DefaultGateway);
  }
  return out + "]";
}

}  // namespace

namespace api {

zel::Result<NetworkLists> GetNetworkConfig(corvane::datacenter::api::DataCenter& dc) {
  zel::Result<zel::Any> data =
      dc.GetData(corvane::datacenter::api::tag::DataCenterNetworkXMLConfig);
  if (!data.ok()) {
    zel::DefaultLogger().Error("GetNetworkConfig err %+v", data.error());
    return data.error();
  }
  if (!data->has_value()) return zel::Error("get network config from datacenter is nil");
  const auto* cfg = zel::AnyCast<config::NetworkConfig>(*data);
  if (cfg == nullptr)
    return zel::Error("get network config from datacenter is not NetworkDeviceConfig");
  return NetworkLists{cfg->Device.Networks, cfg->Device.BackupNetworks};
}

zel::Result<model::NetworkMode> GetEthernetMode(system::api::ISystemService& ss) {
  trace::TraceParam end;
  zel::Result<std::string> out = ss.CallPowershell("Get-NetSwitchTeam");
  if (!out.ok()) {
    zel::DefaultLogger().Error("getEthernetMode err %v", out.error());
    end(model::NetWorkIndependent, out.error());
    return zel::Result<model::NetworkMode>(model::NetWorkIndependent, out.error());
  }
  zel::DefaultLogger().Debug("getEthernetMode out %v", *out);
  model::NetworkMode mode = out->empty() ? model::NetWorkIndependent : model::NetWorkBackup;
  end(mode);
  return mode;
}

zel::Result<ModeAndNetworks> GetEthernetModeAndCfgList(corvane::datacenter::api::DataCenter& dc,
                                                       system::api::ISystemService& ss) {
  trace::TraceParam end;
  zel::Result<NetworkLists> lists = GetNetworkConfig(dc);
  if (!lists.ok()) {
    zel::Error err = zel::Errorf("getNetworkConfig err %+v", lists.error());
    end(err);
    return err;
  }
  zel::Result<model::NetworkMode> mode = GetEthernetMode(ss);
  if (!mode.ok()) {
    zel::Error err = zel::Errorf("getEthernetMode err %+v", mode.error());
    end(err);
    return err;
  }
  ModeAndNetworks out{*mode,
                      *mode == model::NetWorkIndependent ? lists->networks : lists->backupNetworks};
  end(out.mode, zel::Error());
  return out;
}

}  // namespace api

Ethernet::Ethernet(Options options) : options_(std::move(options)) {}

Ethernet::~Ethernet() { StopWatch(); }

void Ethernet::StopWatch() { stop_.request_stop(); }

zel::ILogger& Ethernet::Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }

zel::Error Ethernet::OnReady() {
  logger_ = zel::GetDefaultLogger();
  ClearHandlers();
  return {};
}

zel::Error Ethernet::OnRun() {
  if (!Exception) return zel::Error("exception manager is not set");
  return Exception->Start([this, stop = stop_.get_token()] { Watch(stop); });
}

IQueries& Ethernet::Queries() {
  std::lock_guard lock(queriesMu_);
  if (!queries_) {
    bool native =
        options_.source == QuerySource::Native ||
        (options_.source == QuerySource::Auto && platform::shell::FindPowerShell().empty());
    queries_ = native ? NativeQueries(options_.network) : PowerShellQueries(*SystemService);
  }
  return *queries_;
}

zel::Result<std::vector<model::NetAdapter>> Ethernet::ReadAdapters() {
  zel::Result<std::vector<platform::net::Interface>> ifs = options_.network->Interfaces();
  if (!ifs.ok()) return zel::Errorf("getNetAdapter net.Interfaces err %+v", ifs.error());
  std::vector<model::NetAdapter> list;
  for (const platform::net::Interface& i : *ifs) {
    model::NetAdapter a;
    a.Name = i.name;
    a.Status = i.Connected() ? "Up" : "Disconnect";
    a.IfIndex = i.index;
    for (const platform::net::Address& addr : i.addresses) {
      if (addr.ipv4) {
        a.IP = addr.ip;
      } else if (auto v4 = platform::net::MappedIPv4(addr.ip)) {
        a.IP = *v4;
      }
    }
    list.push_back(std::move(a));
  }
  std::lock_guard lock(mu_);
  adapters_ = list;
  return list;
}

zel::Result<std::vector<model::NetAdapter>> Ethernet::GetNetAdapter() {
  {
    std::lock_guard lock(mu_);
    if (!adapters_.empty()) return adapters_;
  }
  return ReadAdapters();
}

zel::Result<model::NetworkMode> Ethernet::GetEthernetMode() {
  if (options_.source == QuerySource::Native ||
      (options_.source == QuerySource::Auto && platform::shell::FindPowerShell().empty())) {
    // Without PowerShell there is no switch team to ask about: the ports
    // work on their own.
    return model::NetWorkIndependent;
  }
  return api::GetEthernetMode(*SystemService);
}

zel::Result<model::Ethernet> Ethernet::GetEthernetInfo(bool refresh) {
  if (!refresh) {
    std::lock_guard lock(mu_);
    if (!ethInfo_.Infos.empty()) return ethInfo_;
  }
  return BuildEthernetInfo();
}

zel::Result<model::Ethernet> Ethernet::BuildEthernetInfo() {
  trace::TraceParam end;
  auto wrap = [&](const zel::Error& e) {
    zel::Error err = zel::Errorf("getEthernetInfo err %+v", e);
    end(err);
    return err;
  };
  IQueries& q = Queries();
  auto modeF = std::async(std::launch::async, [&]() -> zel::Result<api::ModeAndNetworks> {
    zel::Result<model::NetworkMode> mode = GetEthernetMode();
    zel::Result<api::NetworkLists> lists = api::GetNetworkConfig(*DataCenter);
    if (!lists.ok())
      return zel::Errorf("getEthernetModeAndCfgList err %+v",
                         zel::Errorf("getNetworkConfig err %+v", lists.error()));
    if (!mode.ok())
      return zel::Errorf("getEthernetModeAndCfgList err %+v",
                         zel::Errorf("getEthernetMode err %+v", mode.error()));
    return api::ModeAndNetworks{
        *mode, *mode == model::NetWorkIndependent ? lists->networks : lists->backupNetworks};
  });
  auto adaptersF = std::async(std::launch::async, [&] { return GetNetAdapter(); });
  auto addressesF = std::async(std::launch::async, [&] { return q.Addresses(); });
  auto dhcpF = std::async(std::launch::async, [&] { return q.Dhcp(); });
  auto gatewaysF = std::async(std::launch::async, [&] { return q.Gateways(); });
  auto mode = modeF.get();
  auto adapters = adaptersF.get();
  auto addresses = addressesF.get();
  auto dhcp = dhcpF.get();
  auto gateways = gatewaysF.get();

  if (!mode.ok()) return wrap(mode.error());
  Log().Info("getEthernetInfo GetEthernetModeAndCfgList mode:%v, networkList:%v",
             static_cast<int64_t>(mode->mode), NetworksText(mode->networks));
  if (!adapters.ok()) return wrap(zel::Errorf("GetNetAdapter err %+v", adapters.error()));
  Log().Info("getEthernetInfo GetNetAdapter netAdapters:%v", *adapters);
  if (!addresses.ok()) return wrap(zel::Errorf("getNetIPAddress err %+v", addresses.error()));
  Log().Info("getEthernetInfo getNetIPAddress netIPAddresses:%v", *addresses);
  if (!dhcp.ok()) return wrap(zel::Errorf("getInterfaceDHCPs err %+v", dhcp.error()));
  Log().Info("getEthernetInfo getInterfaceDHCPs interfaceDHCPs:%v", *dhcp);
  if (!gateways.ok()) return wrap(zel::Errorf("getEthernetInfo err %+v", gateways.error()));
  Log().Info("getEthernetInfo getNetGateways gateways:%v", *gateways);

  model::Ethernet eth;
  eth.Mode = static_cast<int64_t>(mode->mode);
  eth.Infos = JoinPorts(mode->networks, *adapters, *addresses, *dhcp, *gateways);
  {
    std::lock_guard lock(mu_);
    ethInfo_ = eth;
  }
  end(eth, zel::Error());
  return eth;
}

bool Ethernet::Ping(const std::string& ip) {
  if (!platform::net::IsDottedIPv4(ip)) {
    Log().Error("NewPinger err %v", zel::Errorf("invalid IPv4 address %q", ip));
    return false;
  }
  zel::Result<platform::net::PingResult> r = options_.network->Ping(ip, {});
  if (!r.ok()) {
    Log().Error("pinger.Run err %v", r.error());
    return false;
  }
  return r->AllAnswered();
}

zel::Error Ethernet::CheckAdapterName(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7F) {
      return zel::Errorf("invalid adapter name %q", name);
    }
  }
  zel::Result<std::vector<model::NetAdapter>> adapters = ReadAdapters();
  if (!adapters.ok()) return adapters.error();
  for (const model::NetAdapter& a : *adapters) {
    if (a.Name == name && !name.empty()) return {};
  }
  return zel::Errorf("adapter %q not found", name);
}

zel::Error Ethernet::SetDHCP(const std::string& name) {
  Log().Info("SetDHCP ethernetName is %s", name);
  if (zel::Error err = CheckAdapterName(name)) return err;
  const std::string command =
      "netsh interface ip set address name=" + platform::shell::QuotePowerShell(name) +
      " source=dhcp";
  zel::Result<std::string> out = SystemService->CallPowershell(command);
  if (!out.ok())
    return zel::Errorf("setDHCP callPowershell err %+v, out is %+v", out.error(), *out);
  return {};
}

zel::Error Ethernet::SetStaticIP(const std::string& name, const model::EthernetInfo& info) {
  Log().Info("SetStaticIP ethName is %s, ethInfo is %+v", name, corvane::util::conver::JSON(info));
  if (zel::Error err = CheckAdapterName(name)) return err;
  for (const auto& [what, value] :
       {std::pair<const char*, const std::string&>{"ip", info.IP}, {"netmask", info.Netmask}}) {
    if (!platform::net::IsDottedIPv4(value)) {
      return zel::Errorf("invalid %s %q: not a dotted IPv4 address", what, value);
    }
  }
  if (!info.Gateway.empty() && !platform::net::IsDottedIPv4(info.Gateway)) {
    return zel::Errorf("invalid gateway %q: not a dotted IPv4 address", info.Gateway);
  }
  const std::string gateway = info.Gateway.empty() ? "none" : info.Gateway + " 1";
  const std::string command =
      "netsh interface ip set address name=" + platform::shell::QuotePowerShell(name) + " static " +
      info.IP + " " + info.Netmask + " " + gateway;
  zel::Result<std::string> out = SystemService->CallPowershell(command);
  if (!out.ok()) {
    return zel::Errorf("setStaticIP callPowershell err %+v, out is %+v", out.error(), *out);
  }
  return {};
}

void Ethernet::Watch(std::stop_token stop) {
  platform::clock::Ticker ticker(options_.clock, options_.watchInterval);
  do {
    WatchPass();
  } while (ticker.Wait(stop));
}

void Ethernet::WatchPass() {
  zel::Result<std::vector<model::NetAdapter>> list = ReadAdapters();
  if (!list.ok()) {
    Log().Error("getNetAdapterLoop GetNetAdapter err %+v", list.error());
    return;
  }
  std::vector<model::NetAdapter> last;
  {
    std::lock_guard lock(mu_);
    if (reported_ && *list == lastNetAdapter_) return;
    last = lastNetAdapter_;
  }
  zel::Result<model::Ethernet> eth = BuildEthernetInfo();
  if (!eth.ok()) {
    Log().Error("getNetAdapterLoop GetEthernetInfo err %+v", eth.error());
    return;
  }
  Log().Info("getNetAdapterLoop netAdapter changed, new is %+v, old is %+v", *list, last);
  {
    std::lock_guard lock(mu_);
    lastNetAdapter_ = *list;
    reported_ = true;
  }
  if (!EventDispatcher) return;
  zel::Error err = EventDispatcher->PostEvent(
      EventDispatcher->AllocEvent(api::EventNetAdapterChanged, *list, ""));
  if (err) Log().Error("getNetAdapterLoop PostEvent err %+v", err);
}

std::shared_ptr<zel::IMessageHandler> New() {
  static const std::shared_ptr<Ethernet> one = std::make_shared<Ethernet>();
  return one;
}

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::system::ethernet
