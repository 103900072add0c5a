// The network-port loopback test (operation 4): the two configured ports get
// their test addresses, one pings the other, both get their settings back.
#include <chrono>

#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"

namespace corvane::servicehandler::trellum::agingtest {
namespace {

using namespace std::chrono_literals;
using enum model::OperationTypeEnum;

constexpr size_t kNetPortNum = 2;
constexpr size_t kMacNum = 3;
constexpr int kPingTries = 3;
constexpr int kIpCounts = 10;
constexpr int64_t kResultRunning = 1, kResultPassed = 2, kResultFailed = 3;

}  // namespace

zel::Error Manager::setNetPortLoopBack() {
  {
    std::lock_guard lock(mu_);
    if (currentAction_ == model::AgingTestStop) {
      logger_->Info("close net port loop back test");
      return {};
    }
    // A second run would take the first one's test addresses for the
    // ports' own settings and leave them there.
    if (running_[NetPortLoopTest]) return zel::Error("net port loop back test is running");
    result_.OperationType = NetPortLoopTest;
    result_.Result = kResultRunning;
  }
  if (!startTask(NetPortLoopTest, [this] { loopbackTask(); })) {
    return zel::Error("net port loop back test is running");
  }
  return {};
}

zel::Error Manager::setEthernet(const std::string& name, const std::string& ip,
                                const std::string& mask, const std::string& gateway,
                                int64_t dhcp) {
  logger_->Info("setEthernet arg is %s",
                dhcp == 1 ? zel::Format("name=%q source=dhcp", name)
                          : zel::Format("name=%q static %q %q %q 1", name, ip, mask, gateway));
  zel::Error err;
  if (!env_.UseNetsh) {
    // No netsh here: the address and route go straight to the kernel, and
    // DHCP is the configured client's (the adapter name is its last argument).
    if (dhcp != 1) {
      err = env_.SetStatic(name, ip, mask, gateway);
    } else if (dhcpCommand_.empty()) {
      err = zel::Error("no DHCP client command configured (initParm \"dhcpCommand\")");
    } else {
      std::vector<std::string> argv = dhcpCommand_;
      argv.push_back(name);
      err = env_.RunCommand(argv);
    }
  } else if (!Ethernet) {
    err = zel::Error("no network adapter service");
  } else if (dhcp == 1) {
    err = Ethernet->SetDHCP(name);
  } else {
    model::EthernetInfo info;
    info.IP = ip;
    info.Netmask = mask;
    info.Gateway = gateway;
    err = Ethernet->SetStaticIP(name, info);
  }
  if (err) {
    zel::Error failed = zel::Errorf("setEthernet %s failed: %v", name, err);
    logger_->Error("%v", failed);
    return failed;
  }
  return {};
}

// Local addresses answer each other inside the host whatever the cable
// does, so an answer counts only while both ports have a link.
bool Manager::ping(const std::string& target, const std::string& source,
                   const std::string& targetPort, const std::string& sourcePort) {
  auto ifs = env_.Network->Interfaces();
  if (!ifs.ok()) {
    logger_->Error("ping error ,err = %v", ifs.error());
    return false;
  }
  int linked = 0;
  for (const auto& i : *ifs) {
    if ((i.name == targetPort || i.name == sourcePort) && i.Connected()) ++linked;
  }
  if (linked < 2 || targetPort == sourcePort) {
    logger_->Error("ping error ,err = %v", zel::Errorf("%s or %s has no link", sourcePort, targetPort));
    return false;
  }
  auto r = env_.Network->Ping(target, {.count = 4, .interval = 250ms, .timeout = 4s, .source = source});
  if (!r.ok() || r->received == 0) {
    logger_->Error("ping error ,err = %v", r.ok() ? zel::Errorf("no answer from %s", target) : r.error());
    return false;
  }
  return true;
}

size_t Manager::countIps() {
  auto ifs = env_.Network->Interfaces();
  if (!ifs.ok()) return 0;
  size_t n = 0;
  for (const auto& i : *ifs) {
    if (i.loopback) continue;
    for (const auto& a : i.addresses) n += a.ipv4 ? 1 : 0;
  }
  return n;
}

void Manager::loopbackTask() {
  const auto& ports = config_.Device.LoopbackNet;
  if (ports.size() != kNetPortNum) {
    zel::Error err = zel::Errorf("agingTestConfig invalid ,length of NetPortNum =%v", ports.size());
    logger_->Error("getAgingTestNetWorkConfig failed: %v", err);
    return;
  }
  const config::Network source = ports[0], target = ports[1];
  logger_->Info("sourceNetPort =%+v targetNetPort =%+v", source.Name, target.Name);

  auto eth = Ethernet ? Ethernet->GetEthernetInfo(false)
                      : zel::Result<model::Ethernet>(zel::Error("no network adapter service"));
  if (!eth.ok()) {
    logger_->Error("getOldNetPortConfig get data failed ,err =%v", eth.error());
    logger_->Error("setNetPortLoopBack get old net port error ,error:%v ", eth.error());
    return;
  }
  std::optional<model::EthernetInfo> sourceOld, targetOld;
  for (const auto& info : eth->Infos) {
    logger_->Info("info.name = %v , sourceNetPort.name =%v", info.AliasName, source.Name);
    if (info.AliasName == source.Name) {
      sourceOld = info;
    } else if (info.AliasName == target.Name) {
      targetOld = info;
    }
  }

  bool lastSetFailed = false;
  zel::Error err = setEthernet(source.Name, source.DefaultIp, source.DefaultNetMask,
                               source.DefaultGateway, 0);
  if (err) {
    logger_->Error("setNetPortLoopBack call setEthernet source err,err =%v", err);
    lastSetFailed = true;
  } else {
    err = setEthernet(target.Name, target.DefaultIp, target.DefaultNetMask, target.DefaultGateway, 0);
    if (err) {
      logger_->Error("setNetPortLoopBack call setEthernet target err,err =%v", err);
      lastSetFailed = true;
    }
  }
  if (!lastSetFailed) {
    env_.Sleep(10s);
    for (int i = 0; i < kPingTries; ++i) {
      if (ping(source.DefaultIp, target.DefaultIp, source.Name, target.Name)) {
        logger_->Info("network loopback is successful");
        std::lock_guard lock(mu_);
        result_.Result = kResultPassed;
        break;
      }
      env_.Sleep(3s);
    }
  }

  // Restore.
  if (lastSetFailed) {
    std::lock_guard lock(mu_);
    result_.Result = kResultFailed;
  }
  // A port that had no adapter has no settings to go back to.
  for (const auto& [old, line] :
       {std::pair{&sourceOld, "setNetPortLoopBack call setEthernet sourceOld err,err =%v"},
        std::pair{&targetOld, "setNetPortLoopBack call setEthernet targetOld err,err =%v"}}) {
    if (!*old) continue;
    const model::EthernetInfo& o = **old;
    if (zel::Error e = setEthernet(o.AliasName, o.IP, o.Netmask, o.Gateway, o.Dhcp)) {
      logger_->Error(line, e);
    }
  }
  bool counted = false;
  for (int i = 0; i < kIpCounts && !counted; ++i) {
    env_.Sleep(2s);
    counted = countIps() == kMacNum;
  }
  if (!counted) {
    logger_->Error("ip num is invalid");
    std::lock_guard lock(mu_);
    result_.Result = kResultFailed;
  }
  env_.Sleep(10s);
  reportAgingTestResult();
}

}  // namespace corvane::servicehandler::trellum::agingtest
