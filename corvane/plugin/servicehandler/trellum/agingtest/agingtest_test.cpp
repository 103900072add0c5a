// The aging tests against a recording dispatcher and pusher, a prepared
// sysfs tree read through the built libdrivlet.so, fake network adapters,
// and a clock the test steps.
#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/testing/fakes.h"
#include "corvane/plugin/testing/pushes.h"
#include "platform/usb/testing/tree.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::agingtest {
namespace {

namespace fs = std::filesystem;
namespace tag = datacenter::api::tag;
using namespace std::chrono_literals;
using enum model::OperationTypeEnum;
using corvane::testing::EventRecorder;
using corvane::testing::LineLogger;
using corvane::testing::MapDataCenter;
using corvane::testing::TaskThreads;

// Every wait of the component blocks until the test lets it end.
class StepClock {
 public:
  void Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    slept_.push_back(d);
    ++begun_;
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return closed_ || permits_ > 0; });
    --waiting_;
    if (!closed_) --permits_;
  }
  // Ends the wait under way and waits until the next one begins or `ended`
  // holds; nothing when no wait begins within 5 s.
  void Step(const std::function<bool()>& ended) {
    std::unique_lock lock(mu_);
    if (!Poll(lock, [&] { return waiting_ > 0; }, ended, 5s)) return;
    const int before = begun_;
    ++permits_;
    cv_.notify_all();
    Poll(lock, [&] { return begun_ > before; }, ended, 5s);
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  std::vector<std::chrono::milliseconds> Slept() {
    std::lock_guard lock(mu_);
    return slept_;
  }

 private:
  // Waits for `cond` (checked under the lock) or `ended` (checked without).
  template <class Cond>
  bool Poll(std::unique_lock<std::mutex>& lock, Cond cond, const std::function<bool()>& ended,
            std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
      lock.unlock();
      const bool done = ended();
      lock.lock();
      if (cond()) return true;
      if (done || std::chrono::steady_clock::now() > until) return false;
      cv_.wait_for(lock, 5ms);
    }
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int permits_ = 0, begun_ = 0, waiting_ = 0;
  bool closed_ = false;
  std::vector<std::chrono::milliseconds> slept_;
};

// Decodes the pushes.
class Pushes final : public corvane::testing::PushRecorder {
 public:
  // The last result pushed.
  model::AgingTestResult Last() {
    model::AgingTestResult r;
    for (auto& [t, d] : All()) {
      if (t == 0x101337) EXPECT_FALSE(zel::json::Unmarshal(d, r));
    }
    return r;
  }
};

// Adapter settings by alias; SetStaticIP/SetDHCP write them and the
// network's addresses; `failSet` refuses an adapter.
class FakeEthernet final : public system::ethernet::api::IEthernet {
 public:
  explicit FakeEthernet(platform::net::FakeNetwork& net) : net_(net) {}
  std::vector<model::EthernetInfo> infos;
  std::string failSet;
  std::vector<std::string> calls;

  zel::Result<model::Ethernet> GetEthernetInfo(bool) override {
    std::lock_guard lock(mu_);
    model::Ethernet e;
    e.Infos = zel::List<model::EthernetInfo>(infos.begin(), infos.end());
    return e;
  }
  zel::Result<model::NetworkMode> GetEthernetMode() override { return model::NetWorkIndependent; }
  zel::Result<std::vector<model::NetAdapter>> GetNetAdapter() override { return zel::Error("unused"); }
  bool Ping(const std::string&) override { return false; }
  zel::Error SetDHCP(const std::string& name) override {
    std::lock_guard lock(mu_);
    calls.push_back(name + " dhcp");
    return name == failSet ? zel::Error("refused") : zel::Error();
  }
  zel::Error SetStaticIP(const std::string& name, const model::EthernetInfo& info) override {
    std::lock_guard lock(mu_);
    calls.push_back(name + " " + info.IP);
    return name == failSet ? zel::Error("refused") : zel::Error();
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls;
  }

 private:
  platform::net::FakeNetwork& net_;
  std::mutex mu_;
};

platform::net::Interface If(const std::string& name, bool up, std::vector<std::string> ips) {
  platform::net::Interface i;
  i.name = name;
  i.adminUp = i.operUp = up;
  i.loopback = name == "lo";
  for (auto& ip : ips) i.addresses.push_back({.ip = ip, .ipv4 = true, .prefixLength = 24});
  return i;
}

constexpr char kConfig[] = R"(<?xml version="1.0"?>
<Corvane version="1.0.0"><Device>
  <LoopbackNet>
    <Network SilkScreenName="1" Name="eth-a" DefaultIp="10.9.0.1" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
    <Network SilkScreenName="2" Name="eth-b" DefaultIp="10.9.0.2" DefaultNetMask="255.255.255.0" DefaultGateway=""/>
  </LoopbackNet>
  <USB><Interfaces>
    <Interface ID="1" Name="front"><Position HWPort="3" Hub="2"/><Position HWPort="4" Hub="2"/></Interface>
    <Interface ID="2" Name="also 3 on 2"><Position HWPort="3" Hub="2"/></Interface>
    <Interface ID="3" Name="rear"><Position HWPort="1" Hub="1"/></Interface>
  </Interfaces></USB>
  <TimecodeInterface><DataLinks>
    <DataLink Src="1" Dst="2"/><DataLink Src="2" Dst="3"/><DataLink Src="3" Dst="1"/>
  </DataLinks></TimecodeInterface>
</Device></Corvane>)";

class AgingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "aging_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    tree = std::make_unique<platform::usb::testing::UsbTree>(dir / "root");
    tree->Hub("usb1");
    tree->Hub("1-1");  // hub 2
    tree->Write();
    ASSERT_FALSE(config::UnmarshalXML(kConfig, cfg));
    Start();
  }
  void Start() {
    dc.Put(tag::DataCenterAgingTestXMLConfig, cfg);
    manager = std::make_unique<Manager>();
    Environment env;
    env.Sleep = [this](std::chrono::milliseconds d) { clock.Sleep(d); };
    env.LibraryPath = DRIVLET_LIBRARY;
    env.Network = std::shared_ptr<platform::net::INetwork>(&net, [](auto*) {});
    env.UseNetsh = useNetsh;
    env.SetStatic = [this](const std::string& name, const std::string& ip, const std::string& mask,
                           const std::string& gateway) {
      std::lock_guard lock(kernelMu);
      kernel.push_back(zel::Format("%s %s %s [%s]", name, ip, mask, gateway));
      return zel::Error();
    };
    env.RunCommand = [this](const std::vector<std::string>& argv) {
      std::lock_guard lock(kernelMu);
      std::string line;
      for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
      kernel.push_back(line);
      return zel::Error();
    };
    manager->SetEnvironment(env);
    manager->SetLogger(log);
    manager->Exception.Set(&tasks);
    manager->EventDispatcher.Set(&events);
    manager->DataCenter.Set(&dc);
    manager->Pusher.Set(&pushes);
    manager->Ethernet.Set(&ethernet);
    ASSERT_FALSE(manager->HandleMessage(*zel::AllocMessage(
        zel::kMessageTypeSystem, zel::kSystemInit,
        std::string(R"({"usbRoot":")" + (dir / "root").string() + R"(")" + extraInit + "}"))).error());
    for (uint32_t step : {zel::kSystemReady, zel::kSystemRun}) {
      ASSERT_FALSE(manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, step)).error());
    }
  }
  void TearDown() override {
    clock.Close();
    tasks.Join();
    ::umount2((dir / "full").c_str(), MNT_DETACH);
    ::umount2((dir / "ro").c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }
  zel::Reply Request(model::OperationTypeEnum op, int64_t action, std::string param = "") {
    model::AgingTest t{op, action, std::move(param)};
    return manager->HandleMessage(
        *zel::AllocMessage(zel::kMessageTypeCommand, 1104, zel::Any(t), "test"));
  }
  void Step(model::OperationTypeEnum op) {
    clock.Step([&] { return !manager->Running(op); });
  }
  std::vector<int64_t> Conn() {
    std::vector<int64_t> out;
    for (auto& d : manager->Result().UsbDeviceList) out.push_back(d.ConnState);
    return out;
  }
  std::vector<bool> Real() {
    std::vector<bool> out;
    for (auto& d : manager->Result().UsbDeviceList) out.push_back(d.RealConnState);
    return out;
  }

  fs::path dir;
  std::unique_ptr<platform::usb::testing::UsbTree> tree;
  config::AgingTestConfig cfg;
  bool useNetsh = true;
  std::string extraInit;  // more initParm members, each with a leading ","
  std::mutex kernelMu;
  std::vector<std::string> kernel;  // what SetStatic and RunCommand were asked
  StepClock clock;
  std::shared_ptr<LineLogger> log = std::make_shared<LineLogger>();
  TaskThreads tasks;
  EventRecorder events;
  MapDataCenter dc;
  Pushes pushes;
  platform::net::FakeNetwork net;
  FakeEthernet ethernet{net};
  std::unique_ptr<Manager> manager;
};

TEST(DiskList, RecordsAreReadAtFixedOffsets) {
  const struct {
    const char* text;
    std::vector<DiskRecord> want;
  } cases[] = {
      {"", {}},
      {"USB D Port_#0003.Hub_#0002|", {{'D', 3, 2}}},
      {"|USB E Port_#0012.Hub_#0001|USB F Port_#0001.Hub_#0001", {{'E', 12, 1}, {'F', 1, 1}}},
      {"USB G Port_#00x1.Hub_#0002|", {{'G', 0, 2}}},  // no decimal: 0
      {"USB H Port_#0003.Hub_#00|USB I Port_#0004.Hub_#0002|", {{'I', 4, 2}}},  // cut record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDiskList(c.text), c.want);
  }
}

TEST_F(AgingTest, RequestsWithoutATestAreEchoedAndTheResultStartsEmpty) {
  auto r = manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 1103, int64_t{1}));
  ASSERT_FALSE(r.error());
  EXPECT_EQ(zel::json::Marshal(*zel::AnyCast<model::AgingTestResult>((*r)->GetData())),
            R"({"operationType":0,"result":0,"usbDeviceList":null,"keyboardEventList":null,)"
            R"("timecodeInterfaceLinkList":null})");
  for (auto op : {ScreenBadPointTest, ScreenTouchTest, static_cast<model::OperationTypeEnum>(42)}) {
    EXPECT_FALSE(Request(op, 1, "p").error());
  }
  auto all = pushes.All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, 0x101338u);
  EXPECT_EQ(all[0].second, R"({"operationType":6,"action":1,"param":"p"})");
  EXPECT_EQ(static_cast<int64_t>(manager->Result().OperationType), 42);
  // Not an AgingTest: 500.
  auto bad = manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 1104, 5));
  EXPECT_EQ(bad.error().Text(), "assert frameRequestBody err");
}

TEST_F(AgingTest, PlugTestMarksTheEntriesOfThePositionAndKeepsThemAfterUnplug) {
  ASSERT_FALSE(Request(UsbPlugInsertTest, 1).error());
  Step(UsbPlugInsertTest);
  EXPECT_EQ(Conn(), (std::vector<int64_t>{0, 0, 0}));
  // A disk at port 3 of hub 2: both entries listing (3, 2).
  tree->Device("1-1.3");
  tree->Disk("sdb", "1-1.3", {{"sdb1", (dir / "m").string()}});
  tree->Write();
  Step(UsbPlugInsertTest);
  EXPECT_EQ(Conn(), (std::vector<int64_t>{1, 1, 0}));
  EXPECT_EQ(Real(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(manager->Result().UsbDeviceList[0].DriveLetter, "D");
  // Pulled: connState stays, the latest scan sees nothing.
  fs::remove_all(dir / "root/sys/block/sdb");
  Step(UsbPlugInsertTest);
  EXPECT_EQ(Conn(), (std::vector<int64_t>{1, 1, 0}));
  EXPECT_EQ(Real(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(pushes.Last().UsbDeviceList[0].ConnState, 1);
  EXPECT_EQ(zel::json::Marshal(pushes.Last().UsbDeviceList[0]),
            R"({"id":1,"name":"front","connState":1,"uploadRate":0,"downloadRate":0,"dataLink":0})");

  // A second start while the task runs: fresh entries, still one task.
  ASSERT_FALSE(Request(UsbPlugInsertTest, 1).error());
  EXPECT_EQ(Conn(), (std::vector<int64_t>{0, 0, 0}));
  ASSERT_FALSE(Request(UsbPlugInsertTest, 2).error());
  Step(UsbPlugInsertTest);
  EXPECT_FALSE(manager->Running(UsbPlugInsertTest));
  for (auto d : clock.Slept()) EXPECT_EQ(d, 500ms);
}

TEST_F(AgingTest, SpeedTestMeasuresEachDiskOnceAndGivesZeroWhereItCannotWrite) {
  fs::create_directories(dir / "m");
  tree->Device("1-1.3");
  tree->Device("1-2");  // port 2 of hub 1: no entry
  tree->Device("1-1.1");
  tree->Disk("sdb", "1-1.3", {{"sdb1", (dir / "m").string()}});
  const bool root = ::geteuid() == 0;
  if (root) {
    // Port 1 of hub 1 is not configured; "rear" is port 1 of hub 1 = 1-1?
    fs::create_directories(dir / "full");
    ASSERT_EQ(::mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=1m"), 0);
    tree->Disk("sdc", "1-2", {{"sdc1", (dir / "full").string()}});
  }
  tree->Write();
  ASSERT_FALSE(Request(UsbSpeedTest, 1).error());
  Step(UsbSpeedTest);
  auto list = manager->Result().UsbDeviceList;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_GT(list[0].UploadRate, 0);
  EXPECT_GT(list[0].DownloadRate, 0);
  EXPECT_EQ(list[0].UploadRate, std::round(list[0].UploadRate * 100) / 100);
  EXPECT_FALSE(fs::exists(dir / "m/testfile"));
  const auto first = list[0];
  Step(UsbSpeedTest);
  EXPECT_EQ(manager->Result().UsbDeviceList[0].UploadRate, first.UploadRate);  // not again
  ASSERT_FALSE(Request(UsbSpeedTest, 2).error());
  Step(UsbSpeedTest);

  const struct {
    const char* name;
    std::function<std::string()> make;  // the directory, "" to skip
  } failing[] = {
      {"missing directory", [&] { return (dir / "gone").string(); }},
      {"full tmpfs",
       [&] { return root ? (dir / "full").string() : std::string(); }},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.name);
    const std::string d = f.make();
    if (d.empty()) continue;
    SpeedResult r = executeSpeedTest(d);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.writeMiBs, 0);
    EXPECT_EQ(r.readMiBs, 0);
    EXPECT_FALSE(fs::exists(fs::path(d) / "testfile"));
  }
  if (root) {
    fs::create_directories(dir / "ro");
    ASSERT_EQ(::mount("tmpfs", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
    SpeedResult r = executeSpeedTest((dir / "ro").string());
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.writeMiBs + r.readMiBs, 0);
  }
}

// A "testfile" already on the disk: a stale regular file is replaced; a
// link is never written through nor removed, whether its target exists or
// not.
TEST_F(AgingTest, SpeedTestNeverWritesThroughALink) {
  const fs::path disk = dir / "disk";
  const fs::path own = dir / "own.txt";
  const fs::path absent = dir / "absent.txt";
  fs::create_directories(disk);

  const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  const auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  write(disk / "testfile", "left by an earlier test");
  SpeedResult r = executeSpeedTest(disk.string());
  EXPECT_FALSE(r.error) << r.error.Text();
  EXPECT_GT(r.writeMiBs, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(disk / "testfile")));

  write(own, "the test's own file");
  const struct {
    const char* name;
    fs::path target;
  } links[] = {{"link to a file", own}, {"dangling link", absent}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.name);
    fs::create_symlink(l.target, disk / "testfile");
    r = executeSpeedTest(disk.string());
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.error.Text().rfind("executeSpeedTest call Create error,err =open ", 0), 0u) << r.error.Text();
    EXPECT_EQ(r.writeMiBs + r.readMiBs, 0);
    EXPECT_TRUE(fs::is_symlink(disk / "testfile"));
    fs::remove(disk / "testfile");
  }
  EXPECT_EQ(read(own), "the test's own file");
  EXPECT_FALSE(fs::exists(absent));
}

TEST_F(AgingTest, InternalLinkTestEndsWhenBothDevicesWork) {
  tree->Device("1-1.5", "01", "KVM-USB_MIDI");
  tree->Device("1-1.6", "01", "TimeCode-USB_MIDI", false);  // no driver yet
  ASSERT_FALSE(Request(SquareUsbTest, 1).error());
  Step(SquareUsbTest);
  auto list = manager->Result().UsbDeviceList;
  EXPECT_EQ(list[2].DataLink, 1);
  EXPECT_EQ(list[1].DataLink, 0);
  EXPECT_TRUE(list[0].Positions.empty());
  fs::remove_all(dir / "root");
  tree = std::make_unique<platform::usb::testing::UsbTree>(dir / "root");
  tree->Hub("usb1");
  tree->Device("1-6", "01", "TimeCode-USB_MIDI");
  Step(SquareUsbTest);
  EXPECT_FALSE(manager->Running(SquareUsbTest));
  EXPECT_EQ(pushes.Last().UsbDeviceList[1].DataLink, 1);
  EXPECT_EQ(pushes.Count(0x101337), 2u);

  // One configured interface: one report, then the test ends.
  cfg.Device.USB.Interfaces.resize(1);
  manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
  Start();
  ASSERT_FALSE(Request(SquareUsbTest, 1).error());
  Step(SquareUsbTest);
  EXPECT_FALSE(manager->Running(SquareUsbTest));
  EXPECT_EQ(pushes.Count(0x101337), 3u);
}

TEST_F(AgingTest, KeyboardTestRecordsKeysGoingDownAndUp) {
  // No keyboard reports before the test: run registers 1029 only.
  EXPECT_EQ(manager->EventCodes(), (std::vector<uint32_t>{1029}));
  ASSERT_FALSE(Request(ExternalKeyBoardTest, 1).error());
  ASSERT_EQ(events.registered, (std::vector<uint32_t>{1027}));
  auto report = [&](const std::string& json) {
    zel::Bytes bytes(json.begin(), json.end());
    return manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1027, zel::Any(bytes)));
  };
  EXPECT_FALSE(report(R"({"modifier_keys":2,"reserved":0,"keys":[4,0,0,0,0,0]})").error());
  EXPECT_FALSE(report(R"({"modifier_keys":0,"reserved":0,"keys":[4,5,0,0,0,0]})").error());
  EXPECT_TRUE(report("not json").error());
  EXPECT_EQ(zel::json::Marshal(manager->Result().KeyboardEventList),
            R"([{"id":1,"key":4,"action":1},{"id":2,"key":225,"action":1},)"
            R"({"id":3,"key":225,"action":2},{"id":4,"key":5,"action":1}])");
  EXPECT_EQ(pushes.Count(0x101337), 2u);
  // Stop: no more events recorded.
  ASSERT_FALSE(Request(ExternalKeyBoardTest, 2).error());
  EXPECT_FALSE(report(R"({"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})").error());
  EXPECT_EQ(manager->Result().KeyboardEventList.size(), 4u);
}

TEST_F(AgingTest, TimecodeLinksCycleOverTheThreeSteps) {
  ASSERT_FALSE(Request(TimecodeInterfaceTest, 1).error());
  auto sent = events.Wait(1028, 1s);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*zel::AnyCast<int64_t>(sent->data), 1);
  auto state = [&](int64_t v) {
    (void)manager->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1029, zel::Any(v)));
  };
  auto states = [&] {
    std::vector<int64_t> out;
    for (auto& l : manager->Result().TimecodeInterfaceLinkList) out.push_back(l.LinkState);
    return out;
  };
  for (int64_t v : {1, 0, 1}) state(v);
  EXPECT_EQ(states(), (std::vector<int64_t>{1, 0, 1}));
  state(0);  // the fourth overwrites the first
  EXPECT_EQ(states(), (std::vector<int64_t>{0, 0, 1}));
  EXPECT_EQ(pushes.Count(0x101337), 4u);
  ASSERT_FALSE(Request(TimecodeInterfaceTest, 2).error());
  EXPECT_EQ(states(), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(*zel::AnyCast<int64_t>(events.Posted().back()->data), 2);
  // A test that cannot start answers 500 with its error.
  events.postError = zel::Error("no receiver");
  auto r = Request(TimecodeInterfaceTest, 1);
  EXPECT_EQ(r.error().Text(), "no receiver");
  EXPECT_EQ((*r)->GetCode(), 500u);
  EXPECT_EQ(log->Count("timecodeInterfaceTest SendEvent failed: no receiver"), 1u);
}

class LoopbackTest : public AgingTest {
 protected:
  void SetUp() override {
    AgingTest::SetUp();
    ethernet.infos = {{.Dhcp = 1, .AliasName = "eth-a"},
                      {.Netmask = "255.255.0.0", .IP = "172.16.0.5", .AliasName = "eth-b"}};
    Ports(true);
    net.pingReceived["10.9.0.1"] = 1;
  }
  void Ports(bool bLinked) {
    net.Set({If("lo", true, {"127.0.0.1"}), If("eth-a", true, {"10.9.0.1"}),
             If("eth-b", bLinked, {"10.9.0.2"}), If("eth-c", true, {"192.0.2.1"})});
  }
  // Runs the test to its end; the waits it made.
  std::vector<std::chrono::milliseconds> Run() {
    EXPECT_FALSE(Request(NetPortLoopTest, 1).error());
    for (int i = 0; i < 30 && manager->Running(NetPortLoopTest); ++i) Step(NetPortLoopTest);
    EXPECT_FALSE(manager->Running(NetPortLoopTest));
    return clock.Slept();
  }
  using ms = std::chrono::milliseconds;
};

TEST_F(LoopbackTest, PingThroughRestoresThePortsAndReportsAfterTheAddressCount) {
  ASSERT_FALSE(Request(NetPortLoopTest, 1).error());
  EXPECT_EQ(manager->Result().Result, 1);
  Step(NetPortLoopTest);  // the 10 s before the pings
  // A second start while it runs is refused; the result stays.
  EXPECT_EQ(Request(NetPortLoopTest, 1).error().Text(), "net port loop back test is running");
  EXPECT_EQ(log->Count("aging test error:net port loop back test is running"), 1u);
  while (manager->Running(NetPortLoopTest)) Step(NetPortLoopTest);
  EXPECT_EQ(clock.Slept(), (std::vector<ms>{10s, 2s, 10s}));
  EXPECT_EQ(ethernet.Calls(), (std::vector<std::string>{"eth-a 10.9.0.1", "eth-b 10.9.0.2",
                                                        "eth-a dhcp", "eth-b 172.16.0.5"}));
  EXPECT_EQ(net.pinged, (std::vector<std::string>{"10.9.0.1"}));
  EXPECT_EQ(pushes.Count(0x101337), 1u);
  EXPECT_EQ(pushes.Last().Result, 2);
}

TEST_F(LoopbackTest, WithoutLinkOrWithAnUnsettablePortOrAWrongPortCount) {
  Ports(false);  // one end down: the local answer does not count
  EXPECT_EQ(Run(), (std::vector<ms>{10s, 3s, 3s, 3s, 2s, 10s}));
  EXPECT_EQ(pushes.Last().Result, 1);
  EXPECT_TRUE(net.pinged.empty());
}

TEST_F(LoopbackTest, AnUnsettableTargetRestoresBothAndReportsThree) {
  ethernet.failSet = "eth-b";
  EXPECT_EQ(Run(), (std::vector<ms>{2s, 10s}));
  EXPECT_EQ(ethernet.Calls(), (std::vector<std::string>{"eth-a 10.9.0.1", "eth-b 10.9.0.2",
                                                        "eth-a dhcp", "eth-b 172.16.0.5"}));
  EXPECT_EQ(pushes.Last().Result, 3);
}

TEST_F(LoopbackTest, AddressesThatDoNotComeBackReportThreeAndMissingAdaptersAreLeftAlone) {
  ethernet.infos.pop_back();  // eth-b has no adapter settings
  net.Set({If("eth-a", true, {"10.9.0.1"}), If("eth-b", true, {"10.9.0.2"})});
  auto slept = Run();
  EXPECT_EQ(std::count(slept.begin(), slept.end(), ms(2s)), 10);
  EXPECT_EQ(ethernet.Calls(),
            (std::vector<std::string>{"eth-a 10.9.0.1", "eth-b 10.9.0.2", "eth-a dhcp"}));
  EXPECT_EQ(log->Count("ip num is invalid"), 1u);
  EXPECT_EQ(pushes.Last().Result, 3);
}

TEST_F(LoopbackTest, WithoutNetshTheKernelAndTheConfiguredDhcpClientSetThePorts) {
  for (const char* dhcp : {R"(,"dhcpCommand":["dhclient","-1"])", ""}) {
    SCOPED_TRACE(dhcp);
    useNetsh = false;
    extraInit = dhcp;
    kernel.clear();
    log->Clear();
    Start();
    Run();
    std::vector<std::string> want{"eth-a 10.9.0.1 255.255.255.0 []",
                                  "eth-b 10.9.0.2 255.255.255.0 []"};
    if (*dhcp) want.push_back("dhclient -1 eth-a");
    want.push_back("eth-b 172.16.0.5 255.255.0.0 []");
    EXPECT_EQ(kernel, want);
    // Logged by the setting and by the restore.
    EXPECT_EQ(log->Count("no DHCP client command configured"), *dhcp ? 0u : 2u);
    EXPECT_TRUE(ethernet.Calls().empty());
  }
}

TEST_F(LoopbackTest, ThreeConfiguredPortsEndTheTestAtOnce) {
  cfg.Device.LoopbackNet.push_back(cfg.Device.LoopbackNet[0]);
  Start();
  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(log->Count("getAgingTestNetWorkConfig failed: agingTestConfig invalid ,length of "
                       "NetPortNum =3"),
            1u);
  EXPECT_EQ(pushes.Count(0x101337), 0u);
  EXPECT_TRUE(ethernet.Calls().empty());
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::agingtest
