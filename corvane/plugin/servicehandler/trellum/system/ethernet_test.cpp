#include <atomic>
#include <thread>

#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

const char* kAdapterUp = R"({"Name":"eth0","Status":"Up","DeviceId":"{A}","MediaConnectState":1})";
const char* kAdapterDown =
    R"({"Name":"eth1","Status":"Disconnected","DeviceId":"{B}","MediaConnectState":0})";

model::NetAdapter Adapter(std::string name, std::string status) {
  model::NetAdapter a;
  a.Name = std::move(name);
  a.Status = std::move(status);
  return a;
}

model::EthernetInfo Static(int64_t index, std::string alias, std::string ip) {
  model::EthernetInfo e;
  e.Index = index;
  e.Dhcp = 0;
  e.AliasName = std::move(alias);
  e.IP = std::move(ip);
  e.Netmask = "255.255.255.0";
  e.Gateway = "10.0.0.1";
  return e;
}

class EthernetTest : public SystemFixture {
 protected:
  void SetUp() override {
    config::NetworkConfig net;
    net.Device.Networks = {{1, "eth0", "", "", ""}, {2, "eth1", "", "", ""}};
    net.Device.BackupNetworks = {{1, "NIC", "", "", ""}};
    dc.Put(tag::DataCenterNetworkXMLConfig, net);
    ethernet.adapters = std::vector<model::NetAdapter>{Adapter("eth0", "Up"), Adapter("eth1", "Up")};
    ethernet.info = model::Ethernet{1, zel::List<model::EthernetInfo>{Static(0, "eth0", "10.0.0.2")}};
    localIps = std::vector<std::string>{"10.0.0.2"};
    auto& ps = systemService.answers;
    ps["Get-NetAdapter -InterfaceAlias 'eth0' | ConvertTo-Json"] = std::string(kAdapterUp);
    ps["Get-NetAdapter -InterfaceAlias 'eth1' | ConvertTo-Json"] = std::string(kAdapterDown);
    ps["Get-NetAdapter -InterfaceAlias 'NIC' | ConvertTo-Json"] = std::string(kAdapterUp);
    ps["get-netadapter -InterfaceAlias 'eth0' | convertTo-Json"] = std::string(kAdapterUp);
    ps["get-netadapter -InterfaceAlias 'eth1' | convertTo-Json"] = std::string(kAdapterUp);
    Dhcp("eth0", 0);
    Dhcp("eth1", 0);
    Dhcp("NIC", 0);
    Build();
  }
  void Dhcp(const std::string& name, int v) {
    systemService.answers["Get-NetIPInterface -AddressFamily IPV4 -InterfaceAlias '" + name +
                          "' | ConvertTo-Json"] =
        zel::Format(R"({"InterfaceAlias":"%s","Dhcp":%d})", name, v);
  }
  zel::Reply Put(int64_t mode, std::vector<model::EthernetInfo> infos) {
    model::NetWorks req;
    req.Ethernet.Mode = mode;
    req.Ethernet.Infos = zel::List<model::EthernetInfo>(std::move(infos));
    return Command(api::CmdPutEthernet, req);
  }
  // The commands that change something.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const auto& c : ethernet.Calls()) {
      if (c.rfind("Set", 0) == 0) out.push_back(c);
    }
    for (const auto& c : systemService.Commands()) {
      if (c.rfind("New-", 0) == 0 || c.rfind("Remove-", 0) == 0) out.push_back(c);
    }
    return out;
  }
};

TEST_F(EthernetTest, GetAnswersTheViewTakenAtRun) {
  dc.Put(tag::DataCenterSystemConfigXMLPath, std::string("/nonexistent-dir"));
  (void)Send(zel::kMessageTypeSystem, zel::kSystemRun);  // big.xml fails; the view is kept
  ethernet.info = zel::Error("would fail now");
  auto r = Command(api::CmdGetEthernet);
  ASSERT_EQ(CodeOf(r), 0u);
  EXPECT_EQ(DataOf<model::NetWorks>(r)->Ethernet.Infos[0].IP, "10.0.0.2");
  EXPECT_TRUE(systemService.Commands().empty());
}

TEST_F(EthernetTest, GetReadsWhenEmptyAndFailsWithTheServiceError) {
  ethernet.info = zel::Error("getEthernetInfo err boom");
  auto r = Command(api::CmdGetEthernet);
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(ErrorText(r), "getEthernetInfo err boom");
}

TEST_F(EthernetTest, SameModeStaticAndDhcp) {
  auto dhcp = Static(1, "eth1", "");
  dhcp.Dhcp = 1;
  Dhcp("eth1", 1);  // already DHCP: nothing runs for it
  auto r = Put(1, {Static(0, "eth0", "10.0.0.2"), dhcp});
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(Changes(), std::vector<std::string>{"SetStaticIP eth0 10.0.0.2 255.255.255.0 10.0.0.1"});
  const auto calls = ethernet.Calls();  // one copy: begin and end of the same list
  EXPECT_TRUE(calls.back() == "GetEthernetInfo true");
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("Ping", 0) == 0; }));
}

TEST_F(EthernetTest, StaticOnADisconnectedAdapterSetsTheRegistry) {
  const std::string key =
      "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters\\Interfaces\\{B}";
  ASSERT_FALSE(registry->SetDWord(key, "EnableDHCP", 1));
  ASSERT_EQ(CodeOf(Put(1, {Static(1, "eth1", "10.0.0.3")})), 0u);
  EXPECT_EQ(*registry->GetInteger(key, "EnableDHCP"), 0u);
}

TEST_F(EthernetTest, AddressInUseAnswers111) {
  ethernet.ping["10.0.0.9"] = true;
  auto r = Put(1, {Static(0, "eth0", "10.0.0.9")});
  EXPECT_EQ(CodeOf(r), 111u);
  EXPECT_EQ(ErrorText(r), "10.0.0.9");
  EXPECT_TRUE(Changes().empty());
}

// The PC's own addresses, as the real program lists them, count the loopback
// ones: a static 127.0.0.1 entry is not pinged.
TEST_F(EthernetTest, OwnLoopbackAddressIsNotInUse) {
  localIps = DefaultPlatform().localIps();
  ethernet.ping["127.0.0.1"] = true;
  auto r = Put(1, {Static(0, "eth0", "127.0.0.1")});
  EXPECT_EQ(CodeOf(r), 0u) << ErrorText(r);
  const auto calls = ethernet.Calls();
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("Ping", 0) == 0; }));
}

TEST_F(EthernetTest, ValidationRefusalsRunNothing) {
  struct Case {
    int64_t mode;
    std::vector<model::EthernetInfo> infos;
    std::string error;
  };
  auto badMask = Static(0, "eth0", "10.0.0.2");
  badMask.Netmask = "255.255.255";
  auto quote = Static(0, "eth0'; Remove-Item C:\\ -Recurse; '", "10.0.0.2");
  const Case cases[] = {
      {1, {}, "netWorks.Ethernet.Infos is empty"},
      {3, {Static(0, "eth0", "10.0.0.2")}, "ethernet mode 3 is neither 1 nor 2"},
      {1, {Static(0, "eth0", "10.0.0.256")}, "entry 0: ip \"10.0.0.256\" is not a dotted IPv4 address"},
      {1, {badMask}, "entry 0: netmask \"255.255.255\" is not a dotted IPv4 address"},
      {1, {quote}, "adapter \"eth0'; Remove-Item C:\\\\ -Recurse; '\" is not an adapter of this PC"},
      {2, {Static(0, "wlan9", "10.0.0.2")}, "adapter \"wlan9\" is not an adapter of this PC"},
  };
  for (const auto& c : cases) {
    auto r = Put(c.mode, c.infos);
    EXPECT_EQ(CodeOf(r), 500u) << c.error;
    EXPECT_EQ(ErrorText(r), c.error);
  }
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(ErrorText(Command(api::CmdPutEthernet, int64_t{1})),
            "assert netWorks to modeAPI.NetWorks failed");
}

TEST_F(EthernetTest, TeamMergeThenSplit) {
  ethernet.onStatic = [] {};
  systemService.onCall = [this](const std::string& cmd) {
    if (cmd.rfind("New-NetSwitchTeam", 0) == 0) ethernet.SetMode(model::NetWorkBackup);
    if (cmd.rfind("Remove-NetSwitchTeam", 0) == 0) ethernet.SetMode(model::NetWorkIndependent);
  };
  auto merged = Static(0, "eth0", "10.0.0.2");
  auto r = Put(2, {merged, Static(1, "eth1", "10.0.0.2")});
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(Changes(), (std::vector<std::string>{
                           "SetStaticIP NIC 10.0.0.2 255.255.255.0 10.0.0.1",
                           "New-NetSwitchTeam -Name 'NIC' -TeamMembers 'eth0','eth1'"}));
  manager.reset();
  tasks.Join();
  EXPECT_EQ(*dc.Value<int64_t>(tag::DataCenterMemDataEthMode), 2);

  Build();
  auto s0 = Static(0, "", "10.0.0.5");
  auto s1 = Static(1, "", "10.0.0.6");  // the adapter numbered 2 goes to DHCP whatever it says
  r = Put(1, {s0, s1});
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  // The fakes keep the first request's calls; adapter calls are listed first.
  EXPECT_EQ(Changes(), (std::vector<std::string>{
                           "SetStaticIP NIC 10.0.0.2 255.255.255.0 10.0.0.1",
                           "SetStaticIP eth0 10.0.0.5 255.255.255.0 10.0.0.1", "SetDHCP eth1",
                           "New-NetSwitchTeam -Name 'NIC' -TeamMembers 'eth0','eth1'",
                           "Remove-NetSwitchTeam -Name 'NIC'"}));
  manager.reset();
  tasks.Join();
  EXPECT_EQ(*dc.Value<int64_t>(tag::DataCenterMemDataEthMode), 1);
}

TEST_F(EthernetTest, FailedMergeAnswers500AndKeepsTheView) {
  systemService.answers["New-NetSwitchTeam -Name 'NIC' -TeamMembers 'eth0'"] =
      zel::Error("exit status 1: \nteam failed");
  auto r = Put(2, {Static(0, "eth0", "10.0.0.2")});
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(ErrorText(r),
            "merge nic card failed, err: mergeNetCard callPowershell err exit status 1: \nteam "
            "failed, out is ");
  EXPECT_TRUE(manager->CurrentEthernet().Infos.empty());
  EXPECT_FALSE(dc.Value<int64_t>(tag::DataCenterMemDataEthMode));
}

TEST_F(EthernetTest, ConcurrentPutsAreSerialised) {
  std::atomic<int> inside{0}, most{0};
  ethernet.onStatic = [&] {
    int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(20ms);
    --inside;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([this] { EXPECT_EQ(CodeOf(Put(1, {Static(0, "eth0", "10.0.0.2")})), 0u); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST_F(EthernetTest, AdapterChangeRefreshesAndPushes) {
  auto r = Event(api::EvNetAdapterChanged, std::vector<model::NetAdapter>{Adapter("eth0", "Up")});
  EXPECT_FALSE(r.error());
  ASSERT_EQ(pusher.Of(api::PushNetworks).size(), 1u);
  EXPECT_EQ(pusher.Of(api::PushNetworks)[0].json.rfind(R"({"ethernet":{"mode":1,"infos":[{"index":0)", 0),
            0u);
  EXPECT_EQ(ErrorText(Event(api::EvNetAdapterChanged, int64_t{1})),
            "assert adapters to []model.NetAdapter failed");
  ethernet.info = zel::Error("gone");
  EXPECT_EQ(ErrorText(Event(api::EvNetAdapterChanged, std::vector<model::NetAdapter>{})), "gone");
  EXPECT_EQ(pusher.Of(api::PushNetworks).size(), 1u);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
