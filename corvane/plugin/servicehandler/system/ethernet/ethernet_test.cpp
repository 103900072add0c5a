#include "corvane/plugin/servicehandler/system/ethernet/ethernet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "corvane/plugin/servicehandler/system/ethernet/queries.h"
#include "corvane/plugin/servicehandler/system/system/system.h"
#include "corvane/plugin/testing/fakes.h"
#include "platform/net/testing/netns.h"
#include "zel/json.h"

namespace corvane::servicehandler::system::ethernet {
namespace {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
using namespace std::chrono_literals;
using platform::shell::Output;

// Records the events; WaitFor hands out the adapter lists of the first `n`
// events 1011, waiting up to 5 s.
class Events {
 public:
  corvane::testing::EventRecorder recorder;
  std::vector<std::vector<model::NetAdapter>> WaitFor(size_t n) {
    recorder.WaitCount(n);
    std::vector<std::vector<model::NetAdapter>> out;
    for (const auto& e : recorder.Posted()) {
      EXPECT_EQ(e->code, 1011u);
      EXPECT_EQ(e->source, "");
      const auto* list = zel::AnyCast<std::vector<model::NetAdapter>>(e->data);
      out.push_back(list ? *list : std::vector<model::NetAdapter>{});
    }
    return out;
  }
  size_t Count() const { return recorder.Posted().size(); }
};

class Center final : public corvane::datacenter::api::DataCenter {
 public:
  void Set(zel::Any v) {
    std::lock_guard lock(mu_);
    value_ = std::move(v);
  }
  zel::Result<zel::Any> GetData(corvane::datacenter::api::tag::DataTag tag,
                                const corvane::datacenter::api::Keys&) override {
    EXPECT_EQ(tag, 20009);
    std::lock_guard lock(mu_);
    return value_;
  }
  zel::Result<zel::Any> SetData(corvane::datacenter::api::tag::DataTag, zel::Any,
                                const corvane::datacenter::api::Keys&) override {
    return zel::Any();
  }
  zel::Error DeleteData(corvane::datacenter::api::tag::DataTag,
                        const corvane::datacenter::api::Keys&) override {
    return {};
  }

 private:
  std::mutex mu_;
  zel::Any value_;
};

const model::NetAdapter& Named(const std::vector<model::NetAdapter>& list,
                               const std::string& name) {
  static const model::NetAdapter none;
  for (const auto& a : list) {
    if (a.Name == name) return a;
  }
  return none;
}

config::Network Port(const std::string& name) {
  config::Network n;
  n.Name = name;
  return n;
}

platform::net::Interface Iface(int index, std::string name, bool up,
                               std::vector<platform::net::Address> addrs = {}) {
  platform::net::Interface i;
  i.index = index, i.name = std::move(name), i.adminUp = up, i.operUp = up;
  i.addresses = std::move(addrs);
  return i;
}

// The components wired to doubles: PowerShell answers from recorded outputs.
struct Fixture {
  std::shared_ptr<platform::shell::RecordingRunner> runner =
      std::make_shared<platform::shell::RecordingRunner>();
  system::SystemService systemService{platform::shell::PowerShell(runner, "pwsh"),
                                      std::make_shared<platform::disk::FakeDisks>()};
  std::shared_ptr<platform::net::FakeNetwork> net = std::make_shared<platform::net::FakeNetwork>();
  std::shared_ptr<platform::clock::ManualClock> clock =
      std::make_shared<platform::clock::ManualClock>();
  Center center;
  Events events;
  corvane::testing::TaskThreads tasks;  // after the component below is gone, its task has ended
  std::unique_ptr<Ethernet> eth;

  explicit Fixture(QuerySource source = QuerySource::PowerShell,
                   std::shared_ptr<platform::net::INetwork> network = nullptr) {
    eth = std::make_unique<Ethernet>(Options{network ? network : net, clock, 2s, source});
    eth->DataCenter.Set(&center);
    eth->SystemService.Set(&systemService);
    eth->EventDispatcher.Set(&events.recorder);
    eth->Exception.Set(&tasks);
    config::NetworkConfig cfg;
    cfg.Device.Networks = {Port("Ethernet"), Port("Ethernet 2")};
    cfg.Device.BackupNetworks = {Port("NIC")};
    center.Set(cfg);
    net->interfaces = {Iface(1, "lo", true, {{"127.0.0.1", true, 8, false}}),
                       Iface(4, "Ethernet", true, {{"192.168.0.10", true, 24, false}}),
                       Iface(7, "Ethernet 2", false), Iface(9, "NIC", true)};
  }
  ~Fixture() {
    eth->StopWatch();
    tasks.Join();  // the watch ends before the component goes
  }
  // Delivers ready and run as the runtime does; run starts the change watch.
  void Start() {
    for (uint32_t code : {zel::kSystemReady, zel::kSystemRun}) {
      zel::Reply r = eth->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code));
      ASSERT_TRUE(r.ok()) << r.error().Text();
    }
  }
  // One more pass of the change watch.
  void Tick() {
    ASSERT_TRUE(clock->WaitForSleepers(1, 5s));
    const int64_t sleeps = clock->SleepCalls();
    clock->Advance(2s);
    ASSERT_TRUE(clock->WaitForSleepCalls(sleeps, 5s));  // the pass ran
  }
  void RecordQueries(const std::string& team) {
    runner->OnLastArg("Get-NetSwitchTeam", Output(team));
    runner->OnLastArg("Get-NetIPAddress -AddressFamily IPv4 | ConvertTo-Json", Output(R"([
      {"InterfaceAlias":"Ethernet","IfIndex":4,"IPAddress":"192.168.0.10","PrefixLength":24,"PrefixOrigin":1},
      {"InterfaceAlias":"Ethernet","IfIndex":4,"IPAddress":"10.9.9.9","PrefixLength":8,"PrefixOrigin":4},
      {"InterfaceAlias":"Ethernet 2","IfIndex":7,"IPAddress":"169.254.3.3","PrefixLength":16,"PrefixOrigin":3},
      {"InterfaceAlias":"NIC","IfIndex":9,"IPAddress":"172.16.1.2","PrefixLength":20,"PrefixOrigin":3},
      {"InterfaceAlias":"Loopback Pseudo-Interface 1","IfIndex":1,"IPAddress":"127.0.0.1","PrefixLength":8,"PrefixOrigin":2}])"));
    runner->OnLastArg("Get-NetIPInterface -AddressFamily IPV4 | ConvertTo-Json", Output(R"([
      {"InterfaceAlias":"Ethernet","Dhcp":0,"IfIndex":4},
      {"InterfaceAlias":"Ethernet 2","Dhcp":1,"IfIndex":7},
      {"InterfaceAlias":"NIC","Dhcp":1,"IfIndex":9}])"));
    runner->OnLastArg(
        "$arr= Get-NetRoute | where {$_.DestinationPrefix -eq '0.0.0.0/0'}; ConvertTo-Json "
        "-InputObject @($arr)",
        Output(R"([{"InterfaceAlias":"Ethernet","ifIndex":4,"NextHop":"192.168.0.1"},
                   {"InterfaceAlias":"Ethernet 2","ifIndex":7,"NextHop":"10.0.0.1"},
                   {"InterfaceAlias":"NIC","ifIndex":9,"NextHop":"172.16.0.1"}])"));
  }
};

TEST(EthernetTest, PortSettingsJoinedFromRecordedQueries) {
  Fixture f;
  f.RecordQueries("");
  zel::Result<model::Ethernet> eth = f.eth->GetEthernetInfo(true);
  ASSERT_TRUE(eth.ok()) << eth.error().Text();
  EXPECT_EQ(eth->Mode, 1);
  // The router-advertised address is not the port's; a DHCP port without
  // link reports no address, mask or gateway.
  EXPECT_EQ(
      zel::json::Marshal(eth->Infos),
      R"([{"index":0,"dhcp":0,"ifIndex":4,"netmask":"255.255.255.0","ip":"192.168.0.10",)"
      R"("gateway":"192.168.0.1","autoDNS":0,"dns":null,"name":"","adapterName":"",)"
      R"("aliasName":"Ethernet","connected":true},)"
      R"({"index":1,"dhcp":1,"ifIndex":7,"netmask":"","ip":"","gateway":"","autoDNS":0,)"
      R"("dns":null,"name":"","adapterName":"","aliasName":"Ethernet 2","connected":false}])");

  // Without refresh the kept record answers; no new queries run.
  size_t calls = f.runner->Calls().size();
  EXPECT_EQ(*f.eth->GetEthernetInfo(false), *eth);
  EXPECT_EQ(f.runner->Calls().size(), calls);
}

TEST(EthernetTest, TeamUsesBackupPortsTwice) {
  Fixture f;
  f.RecordQueries("Name : NIC\r\nTeamMembers : {Ethernet, Ethernet 2}");
  EXPECT_EQ(*f.eth->GetEthernetMode(), model::NetWorkBackup);
  zel::Result<model::Ethernet> eth = f.eth->GetEthernetInfo(true);
  ASSERT_TRUE(eth.ok()) << eth.error().Text();
  EXPECT_EQ(eth->Mode, 2);
  ASSERT_EQ(eth->Infos.size(), 2u);
  EXPECT_EQ(eth->Infos[0].Index, 0);
  EXPECT_EQ(eth->Infos[1].Index, 1);
  model::EthernetInfo second = eth->Infos[1];
  second.Index = 0;
  EXPECT_EQ(second, eth->Infos[0]);
  EXPECT_EQ(eth->Infos[0].IP, "172.16.1.2");
  EXPECT_EQ(eth->Infos[0].Netmask, "255.255.240.0");
}

TEST(EthernetTest, QueryFailuresAreWrapped) {
  Fixture f;
  f.RecordQueries("");
  f.runner->OnLastArg("Get-NetIPInterface -AddressFamily IPV4 | ConvertTo-Json",
                      platform::shell::Failure("exit status 1", "denied"));
  EXPECT_EQ(f.eth->GetEthernetInfo(true).error().Text(),
            "getEthernetInfo err getInterfaceDHCPs err getInterfaceDHCPs callPowershell err "
            "exit status 1: \ndenied");

  f.RecordQueries("");
  f.runner->OnLastArg("Get-NetIPAddress -AddressFamily IPv4 | ConvertTo-Json", Output("{oops"));
  EXPECT_EQ(f.eth->GetEthernetInfo(true).error().Text().rfind(
                "getEthernetInfo err getNetIPAddress err getNetIPAddress json.Unmarshal err ", 0),
            0u);

  f.RecordQueries("");
  f.center.Set(std::string("not a config"));
  EXPECT_EQ(f.eth->GetEthernetInfo(true).error().Text(),
            "getEthernetInfo err getEthernetModeAndCfgList err getNetworkConfig err get network "
            "config from datacenter is not NetworkDeviceConfig");

  f.runner->OnLastArg("Get-NetSwitchTeam", platform::shell::Failure("exit status 1", ""));
  zel::Result<model::NetworkMode> mode = f.eth->GetEthernetMode();
  EXPECT_FALSE(mode.ok());
  EXPECT_EQ(*mode, model::NetWorkIndependent);
}

TEST(EthernetTest, SingleObjectJsonIsAList) {
  std::vector<model::NetIPInterface> list;
  ASSERT_FALSE(ParseJsonList(R"({"InterfaceAlias":"Ethernet","Dhcp":1,"IfIndex":4})", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Dhcp, 1);
  ASSERT_FALSE(ParseJsonList("  \r\n", list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(NetmaskFromPrefix("bad", 24), "0.0.0.0");
  EXPECT_EQ(NetmaskFromPrefix("10.0.0.1", 33), "0.0.0.0");
}

TEST(EthernetTest, GetNetAdapterFromInterfaces) {
  Fixture f;
  f.net->interfaces[1].addresses.push_back({"fe80::1", false, 64, false});
  f.net->interfaces[1].addresses.push_back({"192.168.0.11", true, 24, false});
  zel::Result<std::vector<model::NetAdapter>> list = f.eth->GetNetAdapter();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[1].Name, "Ethernet");
  EXPECT_EQ((*list)[1].Status, "Up");
  EXPECT_EQ((*list)[1].IfIndex, 4);
  EXPECT_EQ((*list)[1].IP, "192.168.0.11");  // the last IPv4 address
  EXPECT_EQ((*list)[2].Status, "Disconnect");
  EXPECT_EQ((*list)[2].IP, "");

  // The kept list answers until the next fresh read.
  f.net->Set({});
  EXPECT_EQ(f.eth->GetNetAdapter()->size(), 4u);

  Fixture broken;
  broken.net->interfacesError = zel::Error("netlink socket: Permission denied");
  EXPECT_EQ(broken.eth->GetNetAdapter().error().Text(),
            "getNetAdapter net.Interfaces err netlink socket: Permission denied");
}

TEST(EthernetTest, PingNeedsEveryAnswer) {
  Fixture f;
  f.net->pingReceived = {{"10.0.0.2", 2}, {"10.0.0.3", 1}};
  EXPECT_TRUE(f.eth->Ping("10.0.0.2"));
  EXPECT_FALSE(f.eth->Ping("10.0.0.3"));
  EXPECT_FALSE(f.eth->Ping("10.0.0.4"));
  EXPECT_FALSE(f.eth->Ping("10.0.0.2 -n 9"));
  EXPECT_EQ(f.net->pinged, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4"}));
}

TEST(EthernetTest, AddressChangesAreCheckedBeforeAnythingRuns) {
  Fixture f;
  model::EthernetInfo info;
  info.IP = "192.168.0.20", info.Netmask = "255.255.255.0", info.Gateway = "192.168.0.1";
  ASSERT_FALSE(f.eth->SetStaticIP("Ethernet", info));
  ASSERT_FALSE(f.eth->SetDHCP("Ethernet 2"));
  EXPECT_EQ(f.runner->LastArgs(),
            (std::vector<std::string>{
                "netsh interface ip set address name='Ethernet' static 192.168.0.20 255.255.255.0 "
                "192.168.0.1 1",
                "netsh interface ip set address name='Ethernet 2' source=dhcp"}));

  f.runner->ClearCalls();
  struct Case {
    std::string name, ip, mask, gateway, error;
  } cases[] = {
      {"Ethernet", "192.168.0.300", "255.255.255.0", "",
       "invalid ip \"192.168.0.300\": not a dotted IPv4 address"},
      {"Ethernet", "1.2.3.4\"; Remove-Item x", "255.0.0.0", "",
       "invalid ip \"1.2.3.4\\\"; Remove-Item x\": not a dotted IPv4 address"},
      {"Ethernet", "1.2.3.4", "", "", "invalid netmask \"\": not a dotted IPv4 address"},
      {"Ethernet", "1.2.3.4", "255.0.0.0", "x", "invalid gateway \"x\": not a dotted IPv4 address"},
      {"Ethernet 9", "1.2.3.4", "255.0.0.0", "", "adapter \"Ethernet 9\" not found"},
      {"Eth\"ernet", "1.2.3.4", "255.0.0.0", "", "invalid adapter name \"Eth\\\"ernet\""},
  };
  for (const Case& c : cases) {
    info.IP = c.ip, info.Netmask = c.mask, info.Gateway = c.gateway;
    EXPECT_EQ(f.eth->SetStaticIP(c.name, info).Text(), c.error);
  }
  EXPECT_EQ(f.eth->SetDHCP("'; Stop-Computer; '").Text(),
            "adapter \"'; Stop-Computer; '\" not found");
  EXPECT_TRUE(f.runner->Calls().empty());

  f.runner->OnPrefix({"pwsh"},
                     platform::shell::Failure("exit status 1", "The filename is invalid."));
  EXPECT_EQ(f.eth->SetDHCP("Ethernet").Text(),
            "setDHCP callPowershell err exit status 1: \nThe filename is invalid., out is ");
}

TEST(EthernetWatchTest, PostsOnlyChanges) {
  Fixture f(QuerySource::Native);
  f.Start();
  auto lists = f.events.WaitFor(1);  // the first pass always reports
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 4u);

  f.Tick();  // unchanged: nothing posted
  EXPECT_EQ(f.events.Count(), 1u);

  auto ifs = f.net->interfaces;
  ifs[1].operUp = false;  // cable pulled
  f.net->Set(ifs);
  f.Tick();
  lists = f.events.WaitFor(2);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1][1].Status, "Disconnect");

  // A failed port build records nothing: the next pass tries again.
  f.center.Set(zel::Any());
  ifs[1].operUp = true;
  f.net->Set(ifs);
  f.Tick();
  EXPECT_EQ(f.events.Count(), 2u);
  config::NetworkConfig cfg;
  cfg.Device.Networks = {Port("Ethernet")};
  f.center.Set(cfg);
  f.Tick();
  lists = f.events.WaitFor(3);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2][1].Status, "Up");
  EXPECT_EQ(f.eth->GetEthernetInfo(false)->Infos.size(), 2u);
}

TEST(EthernetWatchTest, AdapterAddedAndAddressChangedInNamespace) {
  platform::net::testing::Netns ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  ASSERT_EQ(ns.Ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}), "");
  ASSERT_EQ(ns.Ip({"addr", "add", "10.201.0.1/24", "dev", "va"}), "");
  ASSERT_EQ(ns.Ip({"link", "set", "va", "up"}), "");
  ASSERT_EQ(ns.Ip({"link", "set", "vb", "up"}), "");

  ASSERT_TRUE(ns.Run([&] {
    // The watch task starts from this thread and so sees the namespace.
    Fixture f(QuerySource::Native, platform::net::NewNetwork());
    config::NetworkConfig cfg;
    cfg.Device.Networks = {Port("va"), Port("vc")};
    f.center.Set(cfg);
    f.Start();
    auto lists = f.events.WaitFor(1);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 3u);  // lo, va, vb
    EXPECT_EQ(Named(lists[0], "va").IP, "10.201.0.1");
    EXPECT_EQ(Named(lists[0], "va").Status, "Up");

    zel::Result<model::Ethernet> eth = f.eth->GetEthernetInfo(false);
    ASSERT_TRUE(eth.ok()) << eth.error().Text();
    EXPECT_EQ(eth->Infos[0].IP, "10.201.0.1");
    EXPECT_EQ(eth->Infos[0].Netmask, "255.255.255.0");
    EXPECT_TRUE(eth->Infos[0].Connected);

    // Adapter added.
    ASSERT_EQ(ns.Ip({"link", "add", "vc", "type", "veth", "peer", "name", "vd"}), "");
    f.Tick();
    lists = f.events.WaitFor(2);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 5u);
    EXPECT_EQ(Named(lists[1], "vc").Status, "Disconnect");

    // Address changed.
    ASSERT_EQ(ns.Ip({"addr", "flush", "dev", "va"}), "");
    ASSERT_EQ(ns.Ip({"addr", "add", "10.201.5.7/16", "dev", "va"}), "");
    f.Tick();
    lists = f.events.WaitFor(3);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(Named(lists[2], "va").IP, "10.201.5.7");
    EXPECT_EQ(f.eth->GetEthernetInfo(false)->Infos[0].Netmask, "255.255.0.0");

    f.Tick();  // nothing changed
    EXPECT_EQ(f.events.Count(), 3u);
  }));
}

}  // namespace
}  // namespace corvane::servicehandler::system::ethernet
