// The network adapters and the Ethernet mode.
#include <algorithm>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/util/trace/trace.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"
#include "platform/shell/powershell.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace trace = corvane::util::trace;
using internal::DataAs;
using internal::Fail;
using internal::Ok;
using platform::shell::QuotePowerShell;

namespace {

constexpr const char* kSwitchTeam = "NIC";
constexpr int kAdapterChecks = 10;
constexpr auto kAdapterCheckPause = std::chrono::milliseconds(500);

bool IsDottedIPv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t n = 0;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 3) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n == 0 || v > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

}  // namespace

zel::Reply Manager::GetEthernet(const zel::IMessage&) {
  model::Ethernet current = CurrentEthernet();
  if (!current.Infos.empty()) return Ok(model::NetWorks{current});
  if (!Ethernet) return Fail(zel::Error("no network-adapter service"));
  auto eth = Ethernet->GetEthernetInfo(false);
  if (!eth.ok()) {
    logger_->Error("getEthernetInfo err %v", eth.error());
    return Fail(eth.error());
  }
  SetCurrentEthernet(*eth);
  logger_->Info("GetEthernet ethernetInfo is %+v", *eth);
  return Ok(model::NetWorks{*eth});
}

zel::Reply Manager::PutEthernet(const zel::IMessage& message) {
  const auto* req = DataAs<model::NetWorks>(message);
  if (req == nullptr) {
    logger_->Error("assert netWorks to modeAPI.NetWorks failed");
    return Fail(zel::Error("assert netWorks to modeAPI.NetWorks failed"));
  }
  // Adapter changes never overlap: a second request waits for the first.
  std::lock_guard serial(putEthernetMu_);
  logger_->Info("netWorks is %+v", *req);
  const auto& infos = req->Ethernet.Infos;
  const int64_t mode = req->Ethernet.Mode;
  if (infos.empty()) return Fail(zel::Error("netWorks.Ethernet.Infos is empty"));
  if (mode != static_cast<int64_t>(model::NetWorkIndependent) &&
      mode != static_cast<int64_t>(model::NetWorkBackup)) {
    return Fail(zel::Errorf("ethernet mode %d is neither 1 nor 2", mode));
  }
  for (const auto& e : infos) {
    if (e.Dhcp == 1) continue;
    const std::pair<const char*, const std::string*> fields[] = {
        {"ip", &e.IP}, {"netmask", &e.Netmask}, {"gateway", &e.Gateway}};
    for (const auto& [key, value] : fields) {
      if (!value->empty() && !IsDottedIPv4(*value)) {
        return Fail(zel::Errorf("entry %d: %s %q is not a dotted IPv4 address", e.Index, key,
                                *value));
      }
    }
  }

  auto used = IPUsed(infos);
  if (!used.ok()) return Fail(used.error());
  if (!used->empty()) {
    return zel::ReplyError(static_cast<uint32_t>(corvane::protocol::response::ErrIPIsUsed.Code),
                           zel::Error(*used), corvane::protocol::response::EmptyData{});
  }

  if (!Ethernet) return Fail(zel::Error("no network-adapter service"));
  auto current = Ethernet->GetEthernetMode();
  if (!current.ok()) return Fail(current.error());
  const int64_t cur = static_cast<int64_t>(*current);

  const bool namesAdapters = cur == static_cast<int64_t>(model::NetWorkIndependent);
  if (namesAdapters) {
    auto adapters = Ethernet->GetNetAdapter();
    if (!adapters.ok()) return Fail(adapters.error());
    for (const auto& e : infos) {
      bool known = std::any_of(adapters->begin(), adapters->end(),
                               [&](const model::NetAdapter& a) { return a.Name == e.AliasName; });
      if (!known) {
        return Fail(zel::Errorf("adapter %q is not an adapter of this PC", e.AliasName));
      }
    }
  }

  if (mode == cur) {
    if (mode == static_cast<int64_t>(model::NetWorkBackup)) {
      if (zel::Error err = SetEthernet(kSwitchTeam, infos[0])) return Fail(err);
    } else {
      for (const auto& e : infos) {
        if (zel::Error err = SetEthernet(e.AliasName, e)) return Fail(err);
      }
    }
    auto eth = Ethernet->GetEthernetInfo(true);
    if (!eth.ok()) return Fail(eth.error());
    SetCurrentEthernet(*eth);
    return Ok(model::NetWorks{*eth});
  }

  auto changed = SetEthernetModeAndInfo(mode, infos);
  if (!changed.ok()) return Fail(changed.error());
  SetCurrentEthernet(*changed);
  (void)StartTask([this, mode](std::stop_token) {
    if (!DataCenter) return;
    auto saved = DataCenter->SetData(tag::DataCenterMemDataEthMode, mode);
    if (!saved.ok()) logger_->Error("set ethernet mode to datacenter err: %v", saved.error());
  });
  return Ok(model::NetWorks{*changed});
}

zel::Reply Manager::HandleNetAdapterChanged(const zel::IMessage& message) {
  std::vector<model::NetAdapter> adapters;
  if (const auto* v = DataAs<std::vector<model::NetAdapter>>(message)) {
    adapters = *v;
  } else if (const auto* l = DataAs<zel::List<model::NetAdapter>>(message)) {
    adapters.assign(l->begin(), l->end());
  } else {
    return Fail(zel::Error("assert adapters to []model.NetAdapter failed"));
  }
  logger_->Info("net adapter changed,new newAdapter is %+v", adapters);
  if (!Ethernet) return Fail(zel::Error("no network-adapter service"));
  auto eth = Ethernet->GetEthernetInfo(true);
  if (!eth.ok()) {
    logger_->Error("get ethernetInfo failed in polling : %+v", eth.error());
    return Fail(eth.error());
  }
  SetCurrentEthernet(*eth);
  logger_->Info("net adapter changed,ethernetInfo is %+v", *eth);
  (void)PushRecord(api::PushNetworks, model::NetWorks{*eth});
  return zel::NoReply();
}

zel::Result<std::string> Manager::IPUsed(const zel::List<model::EthernetInfo>& infos) {
  trace::TraceParam end(std::string("IPUsed"));
  auto local = platform_.localIps ? platform_.localIps()
                                  : zel::Result<std::vector<std::string>>(std::vector<std::string>{});
  if (!local.ok()) {
    zel::Error err = zel::Errorf("net.Interfaces err %+v", local.error());
    end(err);
    return err;
  }
  logger_->Info("localIps is %+v", *local);
  std::vector<std::string> candidates;
  for (const auto& e : infos) {
    if (e.Dhcp != 0 || e.IP.empty()) continue;
    if (std::find(local->begin(), local->end(), e.IP) != local->end()) continue;
    candidates.push_back(e.IP);
  }
  logger_->Info("checkIpArr is %+v", candidates);
  for (const auto& ip : candidates) {
    if (Ethernet && Ethernet->Ping(ip)) {
      logger_->Info("ip is used,ip is %v", ip);
      end(ip);
      return ip;
    }
  }
  end(std::string());
  return std::string();
}

zel::Error Manager::SetEthernet(const std::string& name, const model::EthernetInfo& info) {
  trace::TraceParam end(name, info);
  auto done = [&end](zel::Error err) {
    end(err);
    return err;
  };
  if (info.Dhcp == 1) {
    auto dhcp = GetDHCPInfoByName(name);
    if (!dhcp.ok()) return done(dhcp.error());
    if (*dhcp == 1) {
      logger_->Info("setEthernet dhcp is same ,skip set dhcp");
      return done({});
    }
    if (zel::Error err = Ethernet->SetDHCP(name)) return done(err);
  } else {
    if (zel::Error err = Ethernet->SetStaticIP(name, info)) return done(err);
  }
  auto adapter = GetNetAdapterByName(name);
  if (!adapter.ok()) return done(adapter.error());
  if (adapter->Status != "Up") {
    if (zel::Error err = SetInterfaceRegistryDHCP(adapter->DeviceID, info.Dhcp)) {
      return done(zel::Errorf(
          "setInterfaceRegistryDHCP failed,err is %+v,netAdapter is %+v, etherInfo is %+v", err,
          *adapter, info));
    }
  }
  return done({});
}

zel::Result<model::Ethernet> Manager::SetEthernetModeAndInfo(
    int64_t mode, const zel::List<model::EthernetInfo>& infos) {
  trace::TraceParam end(mode, infos);
  auto failed = [&end](zel::Error err) -> zel::Result<model::Ethernet> {
    end(err);
    return err;
  };
  if (mode == static_cast<int64_t>(model::NetWorkBackup)) {
    std::vector<std::string> members;
    for (const auto& e : infos) members.push_back(e.AliasName);
    if (zel::Error err = MergeNetCard(kSwitchTeam, members)) {
      return failed(zel::Errorf("merge nic card failed, err: %v", err));
    }
    if (zel::Error err = SetEthernet(kSwitchTeam, infos[0])) return failed(err);
  } else {
    if (zel::Error err = SplitNetCard(kSwitchTeam)) return failed(err);
    trace::TraceParam cfgEnd(std::string("GetEthernetModeAndCfgList"));
    auto cfg = ReadNetworkConfig();
    if (!cfg.ok()) {
      cfgEnd(cfg.error());
      return failed(zel::Errorf("getNetworkConfig err %+v", cfg.error()));
    }
    auto now = Ethernet->GetEthernetMode();
    if (!now.ok()) {
      cfgEnd(now.error());
      return failed(zel::Errorf("getEthernetMode err %+v", now.error()));
    }
    const auto& networks =
        *now == model::NetWorkIndependent ? cfg->Networks : cfg->BackupNetworks;
    cfgEnd(networks.size());
    for (const auto& net : networks) {
      for (const auto& e : infos) {
        if (e.Index == 0 && net.SilkScreenName == 1) {
          GetInterfaceByNameUntilNormal(net.Name);
          if (zel::Error err = SetEthernet(net.Name, e)) return failed(err);
        } else if (e.Index == 1 && net.SilkScreenName == 2) {
          GetInterfaceByNameUntilNormal(net.Name);
          auto dhcp = GetDHCPInfoByName(net.Name);
          if (!dhcp.ok()) return failed(dhcp.error());
          if (*dhcp != 1) {
            if (zel::Error err = Ethernet->SetDHCP(net.Name)) return failed(err);
          }
        }
      }
    }
  }
  auto eth = Ethernet->GetEthernetInfo(true);
  if (!eth.ok()) return failed(eth.error());
  end(*eth);
  return *eth;
}

zel::Error Manager::MergeNetCard(const std::string& team, const std::vector<std::string>& members) {
  trace::TraceParam end(team, members);
  std::string joined;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) joined += ",";
    joined += QuotePowerShell(members[i]);
  }
  const std::string cmd =
      "New-NetSwitchTeam -Name " + QuotePowerShell(team) + " -TeamMembers " + joined;
  logger_->Info("command combo NIC interface card arg: %s", cmd);
  auto out = SystemService->CallPowershell(cmd);
  if (!out.ok()) {
    zel::Error err = zel::Errorf("mergeNetCard callPowershell err %+v, out is %+v", out.error(),
                                 out.value());
    end(err);
    return err;
  }
  end(zel::Error());
  return {};
}

zel::Error Manager::SplitNetCard(const std::string& team) {
  trace::TraceParam end(team);
  const std::string cmd = "Remove-NetSwitchTeam -Name " + QuotePowerShell(team);
  logger_->Info("command split NIC network arg: %s", cmd);
  auto out = SystemService->CallPowershell(cmd);
  if (!out.ok()) {
    zel::Error err = zel::Errorf("splitNetCard callPowershell err %+v, out is %+v", out.error(),
                                 out.value());
    end(err);
    return err;
  }
  end(zel::Error());
  return {};
}

zel::Result<model::NetAdapter> Manager::GetNetAdapterByName(const std::string& name) {
  auto out = SystemService->CallPowershell("Get-NetAdapter -InterfaceAlias " +
                                           QuotePowerShell(name) + " | ConvertTo-Json");
  if (!out.ok()) return zel::Errorf("getNetAdapterByName callPowershell err %+v", out.error());
  model::NetAdapter adapter;
  if (zel::Error err = zel::json::Unmarshal(*out, adapter)) {
    return zel::Errorf("getNetAdapterByName json.Unmarshal err %+v", err);
  }
  return adapter;
}

zel::Result<int64_t> Manager::GetDHCPInfoByName(const std::string& name) {
  auto out = SystemService->CallPowershell("Get-NetIPInterface -AddressFamily IPV4 -InterfaceAlias " +
                                           QuotePowerShell(name) + " | ConvertTo-Json");
  if (!out.ok()) return zel::Errorf("getDHCPInfoByName callPowershell err %+v", out.error());
  model::NetIPInterface ipif;
  if (zel::Error err = zel::json::Unmarshal(*out, ipif)) {
    return zel::Errorf("getDHCPInfoByName json.Unmarshal err %+v", err);
  }
  return ipif.Dhcp;
}

bool Manager::CheckInterface(const std::string& name) {
  auto out = SystemService->CallPowershell("get-netadapter -InterfaceAlias " +
                                           QuotePowerShell(name) + " | convertTo-Json");
  if (!out.ok()) {
    logger_->Error(
        "call powershell find interface by alias name failed,err is %+v ,output is %+v",
        out.error(), out.value());
    return false;
  }
  model::NetAdapter adapter;
  if (zel::Error err = zel::json::Unmarshal(*out, adapter)) {
    logger_->Error("unmarshal netAdapter failed: %v", err);
    return false;
  }
  return adapter.MediaConnectState != 0;
}

void Manager::GetInterfaceByNameUntilNormal(const std::string& name) {
  trace::TraceParam end(name);
  const auto start = platform_.clock->Now();
  for (int i = 0; i < kAdapterChecks; ++i) {
    const bool up = CheckInterface(name);
    logger_->Info("getInterfaceByNameUntilNormal %s check %d, spent %v", name, i + 1,
                  std::chrono::duration_cast<std::chrono::milliseconds>(platform_.clock->Now() -
                                                                        start));
    if (up) break;
    if (!platform_.clock->SleepFor(kAdapterCheckPause, stop_.get_token())) break;
  }
  end(zel::Error());
}

zel::Error Manager::SetInterfaceRegistryDHCP(const std::string& deviceID, int64_t value) {
  const std::string path = platform::registry::LocalMachine(
      "SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters\\Interfaces\\" + deviceID);
  logger_->Info("setInterfaceRegistryDHCP path is %s", path);
  auto reg = platform_.registry ? platform_.registry()
                                : zel::Result<std::shared_ptr<platform::registry::IRegistry>>(
                                      zel::Error("no registry"));
  if (!reg.ok()) return zel::Errorf("open registry failed, err is %+v", reg.error());
  if (!(*reg)->KeyExists(path)) {
    return zel::Errorf("open registry failed, err is %+v", platform::registry::ErrNotExist);
  }
  auto current = (*reg)->GetInteger(path, "EnableDHCP");
  if (!current.ok()) {
    return zel::Errorf("get registry EnableDHCP value failed, err is %+v", current.error());
  }
  logger_->Info("setInterfaceRegistryDHCP value is %d", *current);
  if (zel::Error err = (*reg)->SetDWord(path, "EnableDHCP", static_cast<uint32_t>(value))) {
    return zel::Errorf("set registry EnableDHCP value failed, err is %+v, value is %+v ", err,
                       value);
  }
  return {};
}

}  // namespace corvane::servicehandler::trellum::system
