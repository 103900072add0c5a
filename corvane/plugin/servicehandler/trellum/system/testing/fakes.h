// Stand-ins for the system service's collaborators, and a fixture that wires
// them into a Manager.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"
#include "corvane/plugin/testing/fakes.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::system::testing {

using namespace std::chrono_literals;
namespace tag = corvane::datacenter::api::tag;

using corvane::testing::Event;
using corvane::testing::EventRecorder;
using corvane::testing::LineLogger;
using corvane::testing::MapDataCenter;
using corvane::testing::TaskThreads;
using corvane::testing::Waitable;

// A clock whose sleeps return at once, moving its time to the deadline.
class AutoClock final : public platform::clock::IClock {
 public:
  platform::clock::TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return platform::clock::TimePoint(elapsed_);
  }
  std::chrono::system_clock::time_point WallNow() const override {
    std::lock_guard lock(mu_);
    return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }
  bool SleepUntil(platform::clock::TimePoint deadline, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    {
      std::lock_guard lock(mu_);
      elapsed_ = std::max(elapsed_, deadline.time_since_epoch());
    }
    std::this_thread::yield();
    return !stop.stop_requested();
  }

 private:
  mutable std::mutex mu_;
  platform::clock::Duration elapsed_{};
};

struct Pushed {
  uint32_t tag = 0;
  std::string json;
};

class FakePusher final : public corvane::protocolhandler::websocket::websocket::api::WebSocket,
                         public Waitable {
 public:
  zel::Error error;
  zel::Error Broadcast(corvane::protocolhandler::websocket::websocket::api::Frame frame) override {
    auto msg = corvane::protocol::uniform::Decode(
        corvane::protocol::uniform::ByteView(frame.data(), frame.size()));
    std::lock_guard lock(mu);
    if (msg.ok()) {
      pushes_.push_back({msg->Tag, msg->Data.IsString() ? msg->Data.AsString() : std::string()});
      sources_.push_back(msg->Source);
    }
    Changed();
    return error;
  }
  zel::Error Multicast(corvane::protocolhandler::websocket::websocket::api::Frame, int64_t) override { return zel::Error("not used"); }
  zel::Error Unicast(corvane::protocolhandler::websocket::websocket::api::Frame, const std::string&) override { return zel::Error("not used"); }

  std::vector<Pushed> Pushes() const {
    std::lock_guard lock(mu);
    return pushes_;
  }
  std::vector<Pushed> Of(uint32_t t) const {
    std::vector<Pushed> out;
    for (const auto& p : Pushes()) {
      if (p.tag == t) out.push_back(p);
    }
    return out;
  }
  bool WaitCount(uint32_t t, size_t n, std::chrono::milliseconds timeout = 5s) const {
    return WaitUntil(timeout, [&] {
      return static_cast<size_t>(std::count_if(pushes_.begin(), pushes_.end(),
                                               [&](const Pushed& p) { return p.tag == t; })) >= n;
    });
  }
  std::vector<std::string> Sources() const {
    std::lock_guard lock(mu);
    return sources_;
  }

 private:
  std::vector<Pushed> pushes_;
  std::vector<std::string> sources_;
};

class FakeMcu final : public corvane::hwcontroller::trellum::mcu::api::IMcu, public Waitable {
 public:
  zel::Error fanError, resetError, lightError, describeError, packageError, zoneError,
      tbarError, logoError;
  bool timeCode = false;
  std::map<uint8_t, zel::Result<model::DevicePowerInfo>> power;
  std::array<uint8_t, 255> zone{};  // the serial-number zone

  FakeMcu() { zone.fill(0xFF); }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mu);
    calls_.clear();
  }
  size_t Count(std::string_view prefix) const {
    auto c = Calls();
    return static_cast<size_t>(std::count_if(c.begin(), c.end(), [&](const std::string& s) {
      return s.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  bool WaitCount(std::string_view prefix, size_t n, std::chrono::milliseconds t = 5s) const {
    return WaitUntil(t, [&] {
      return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& s) {
               return s.compare(0, prefix.size(), prefix) == 0;
             })) >= n;
    });
  }
  std::vector<model::MultiLightControlMCU> Flashes() const {
    std::lock_guard lock(mu);
    return flashes_;
  }
  std::vector<model::UpgradeSinglePackage> Packages() const {
    std::lock_guard lock(mu);
    return packages_;
  }
  std::vector<model::UpgradeDescribe> Describes() const {
    std::lock_guard lock(mu);
    return describes_;
  }

  zel::Error CalibrationBar(uint8_t, uint16_t, uint16_t) override { return {}; }
  zel::Error CloseMCUScreenSource(int64_t) override { return {}; }
  zel::Error CloseSmartScreenLogo() override { return Note("CloseSmartScreenLogo", logoError); }
  zel::Result<model::DeviceCheckInfo> DeviceCheckInfo(const model::DeviceCheckInfoRequest&) override {
    return model::DeviceCheckInfo{};
  }
  zel::Result<model::DevicePowerInfo> DevicePowerInfo(
      const model::DeviceCheckInfoRequest& req) override {
    Note(zel::Format("DevicePowerInfo %d", req.SectionIndex), {});
    auto it = power.find(req.SectionIndex);
    if (it == power.end()) return zel::Error("no power supply");
    return it->second;
  }
  zel::Result<model::FileZoneReceiveRes> FileZoneReceive(model::FileZoneReceiveReq p) override {
    if (Note("FileZoneReceive", zoneError)) return zoneError;
    model::FileZoneReceiveRes res;
    res.Addr = p.Addr;
    res.Len = p.Len;
    std::lock_guard lock(mu);
    res.RAM = zone;
    return res;
  }
  zel::Result<int64_t> GetBarPosition(uint8_t) override { return int64_t{0}; }
  zel::Result<uint8_t> GetFPGAFileAttr() override { return uint8_t{1}; }
  zel::Result<model::IOStateRes> GetIOStates(
      corvane::hwcontroller::trellum::mcu::api::MCUIOIndex) override {
    return model::IOStateRes{};
  }
  zel::Result<model::SourceTimingMcuData> GetTimingByInterfaceID(model::MCUTimingQueryData) override {
    return model::SourceTimingMcuData{};
  }
  zel::Error HWControl(int64_t, int64_t, int64_t) override { return {}; }
  zel::Error KeyboardControl(model::KeyboardControl) override { return {}; }
  zel::Error MouseControl(model::KVMMouseControl) override { return {}; }
  zel::Error ResetIC() override { return Note("ResetIC", resetError); }
  zel::Error SendSinglePackage(model::UpgradeSinglePackage pkg) override {
    if (Note("SendSinglePackage", packageError)) return packageError;
    std::lock_guard lock(mu);
    packages_.push_back(pkg);
    // The zone is written from address 0 and ends where the describe said.
    for (size_t i = 0; i < pkg.RAM.size() && i < zone.size(); ++i) zone[i] = pkg.RAM[i];
    if (!describes_.empty() && describes_.back().FileTotalLen < zone.size()) {
      zone[describes_.back().FileTotalLen] = 0xFF;
    }
    return {};
  }
  zel::Error SendTakeOverInfo(int64_t, int64_t, int64_t) override { return {}; }
  zel::Error SendToMCUControlTBar(uint8_t enable) override {
    return Note(zel::Format("SendToMCUControlTBar %d", enable), tbarError);
  }
  zel::Error SendUpgradeDescribe(model::UpgradeDescribe d) override {
    if (Note("SendUpgradeDescribe", describeError)) return describeError;
    std::lock_guard lock(mu);
    describes_.push_back(d);
    return {};
  }
  zel::Error SetFanSpeed(uint8_t ratio) override {
    return Note(zel::Format("SetFanSpeed %d", ratio), fanError);
  }
  zel::Error SetMcuLight(std::vector<model::LightMcu>, int64_t) override { return {}; }
  zel::Error SetMcuMultiLightControl(model::MultiLightControlMCU p, int64_t device) override {
    if (Note(zel::Format("SetMcuMultiLightControl %d", device), lightError)) return lightError;
    std::lock_guard lock(mu);
    flashes_.push_back(p);
    return {};
  }
  zel::Error SetMcuScreenSource(int64_t, int64_t, model::LayerParam) override { return {}; }
  zel::Error SetMcuSmartScreenCopyToMainScreen(int64_t) override { return {}; }
  zel::Error SetTimeCodeParam(model::TimeCodeInfo, bool, bool, bool) override { return {}; }
  bool SupportTimeCode() override { return timeCode; }

 private:
  zel::Error Note(std::string call, const zel::Error& err) {
    std::lock_guard lock(mu);
    calls_.push_back(std::move(call));
    Changed();
    return err;
  }
  std::vector<std::string> calls_;
  std::vector<model::MultiLightControlMCU> flashes_;
  std::vector<model::UpgradeSinglePackage> packages_;
  std::vector<model::UpgradeDescribe> describes_;
};

// An FPGA answering the metric and source frames set in its fields.
class FakeFpga final : public corvane::hwcontroller::trellum::fpga::api::IFpga {
 public:
  zel::Result<corvane::protocol::udp::Frame> metric;
  zel::Result<corvane::protocol::udp::Frame> source;
  zel::Result<model::FPGASelfCheckInfo> selfCheck{zel::Error("no self check")};

  // Frames whose first body carries `record`.
  template <class T>
  static corvane::protocol::udp::Frame FrameOf(const T& record) {
    corvane::protocol::binary::ByteWriter w;
    corvane::protocol::binary::WriteFixed(w, record);
    corvane::protocol::udp::Frame f;
    corvane::protocol::udp::FrameRequestBody body;
    body.Data = std::move(w).Take();
    f.RequestBody.push_back(body);
    return f;
  }

  zel::Result<corvane::protocol::udp::Frame> GetFPGAMetric() override { return metric; }
  zel::Result<model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override { return selfCheck; }
  zel::Result<corvane::protocol::udp::Frame> GetFPGASmartScreenSource() override { return source; }
  zel::Result<corvane::protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t) override {
    return corvane::protocol::udp::Frame{};
  }
  zel::Error SetNoSignal(uint8_t) override { return {}; }
};

// PowerShell answers by exact command text; other commands succeed with no
// output.
class FakeSystemService final
    : public corvane::servicehandler::system::system::api::ISystemService,
      public Waitable {
 public:
  std::map<std::string, zel::Result<std::string>> answers;
  zel::Result<zel::List<model::UDiskInfo>> disks{zel::List<model::UDiskInfo>::Empty()};
  std::function<void(const std::string&)> onCall;

  zel::Result<std::string> CallPowershell(const std::string& command) override {
    {
      std::lock_guard lock(mu);
      commands_.push_back(command);
    }
    if (onCall) onCall(command);
    std::lock_guard lock(mu);
    auto it = answers.find(command);
    if (it == answers.end()) return std::string();
    return it->second;
  }
  zel::Result<zel::List<model::UDiskInfo>> GetUDisks() override { return disks; }
  std::vector<std::string> Commands() const {
    std::lock_guard lock(mu);
    return commands_;
  }

 private:
  std::vector<std::string> commands_;
};

class FakeEthernet final : public corvane::servicehandler::system::ethernet::api::IEthernet,
                           public Waitable {
 public:
  zel::Result<model::Ethernet> info{model::Ethernet{}};
  zel::Result<model::NetworkMode> mode{model::NetWorkIndependent};
  zel::Result<std::vector<model::NetAdapter>> adapters{std::vector<model::NetAdapter>{}};
  std::map<std::string, bool> ping;
  zel::Error dhcpError, staticError;
  // Runs inside SetStaticIP (to hold a request up).
  std::function<void()> onStatic;

  zel::Result<model::Ethernet> GetEthernetInfo(bool refresh) override {
    Note(refresh ? "GetEthernetInfo true" : "GetEthernetInfo false");
    std::lock_guard lock(mu);
    return info;
  }
  zel::Result<model::NetworkMode> GetEthernetMode() override {
    std::lock_guard lock(mu);
    return mode;
  }
  zel::Result<std::vector<model::NetAdapter>> GetNetAdapter() override { return adapters; }
  bool Ping(const std::string& ip) override {
    Note("Ping " + ip);
    auto it = ping.find(ip);
    return it != ping.end() && it->second;
  }
  zel::Error SetDHCP(const std::string& name) override {
    Note("SetDHCP " + name);
    return dhcpError;
  }
  zel::Error SetStaticIP(const std::string& name, const model::EthernetInfo& e) override {
    Note("SetStaticIP " + name + " " + e.IP + " " + e.Netmask + " " + e.Gateway);
    if (onStatic) onStatic();
    return staticError;
  }
  void SetMode(model::NetworkMode m) {
    std::lock_guard lock(mu);
    mode = m;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu);
    return calls_;
  }

 private:
  void Note(std::string s) {
    std::lock_guard lock(mu);
    calls_.push_back(std::move(s));
    Changed();
  }
  std::vector<std::string> calls_;
};

// Hands every command to `target` on the calling thread.
class DirectCommands final : public zel::ICommandDispatcher {
 public:
  zel::IMessageHandler* target = nullptr;
  std::vector<uint32_t> registered;
  std::atomic<int> sent{0};
  zel::Error RegisterHandler(uint32_t code, std::string_view) override {
    registered.push_back(code);
    return {};
  }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::CommandPtr AllocCommand(uint32_t code, zel::Any data, std::string source) override {
    auto m = zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data), std::move(source));
    return std::static_pointer_cast<const zel::ICommand>(
        std::shared_ptr<const Adapter>(new Adapter(m)));
  }
  zel::Reply SendCommand(const zel::CommandPtr& command, std::chrono::milliseconds) override {
    ++sent;
    auto a = std::static_pointer_cast<const Adapter>(command);
    return target->HandleMessage(*a->message);
  }

 private:
  struct Adapter final : zel::ICommand {
    explicit Adapter(zel::FastMessagePtr m) : message(std::move(m)) {}
    zel::FastMessagePtr message;
    uint32_t GetCode() const override { return message->GetCode(); }
    const zel::Any& GetData() const override { return message->GetData(); }
    const std::string& GetSource() const override { return message->GetSource(); }
  };
};

// A Manager wired to fakes. Tasks run on real threads; the Manager is
// destroyed (its tasks told to stop) before the threads are joined.
class SystemFixture : public ::testing::Test {
 protected:
  void Build(std::shared_ptr<platform::clock::IClock> clock = std::make_shared<AutoClock>()) {
    clock_ = std::move(clock);
    Platform p;
    p.clock = clock_;
    p.sysinfo = sysinfo;
    p.power = power;
    p.systemTime = systemTime;
    p.registry = [this]() -> zel::Result<std::shared_ptr<platform::registry::IRegistry>> {
      return registry;
    };
    p.localIps = [this]() { return localIps; };
    p.serialPorts = [this]() { return serialPorts; };
    p.broadcast = [this](const zel::MessagePtr& m) {
      std::lock_guard lock(broadcastMu);
      broadcasts.push_back(m->GetCode());
      return broadcastError;
    };
    p.workDir = workDir;
    p.objectName = std::string(api::ObjectName);
    manager = std::make_shared<Manager>(std::move(p));
    manager->DataCenter.Set(&dc);
    manager->Pusher.Set(&pusher);
    manager->CommandDispatcher.Set(&commands);
    manager->EventDispatcher.Set(&events);
    manager->Exception.Set(&tasks);
    manager->Mcu.Set(&mcu);
    manager->FPGA.Set(&fpga);
    manager->SystemService.Set(&systemService);
    manager->Ethernet.Set(&ethernet);
    commands.target = manager.get();
    ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemReady).error());
    manager->SetLoggers(log, fpgaLog);
  }
  void TearDown() override {
    manager.reset();
    tasks.Join();
  }

  zel::Reply Send(uint32_t type, uint32_t code, zel::Any data = {}) {
    auto m = zel::AllocMessage(type, code, std::move(data), "test");
    return manager->HandleMessage(*m);
  }
  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return Send(zel::kMessageTypeCommand, code, std::move(data));
  }
  zel::Reply Event(uint32_t code, zel::Any data = {}) {
    return Send(zel::kMessageTypeEvent, code, std::move(data));
  }
  static uint32_t CodeOf(const zel::Reply& r) {
    return r.value() ? r.value()->GetCode() : 0xFFFFFFFF;
  }
  template <class T>
  static const T* DataOf(const zel::Reply& r) {
    return r.value() ? zel::AnyCast<T>(r.value()->GetData()) : nullptr;
  }
  static std::string ErrorText(const zel::Reply& r) { return r.error().Text(); }

  MapDataCenter dc;
  FakePusher pusher;
  DirectCommands commands;
  EventRecorder events;
  TaskThreads tasks;
  FakeMcu mcu;
  FakeFpga fpga;
  FakeSystemService systemService;
  FakeEthernet ethernet;
  std::shared_ptr<platform::sysinfo::FakeSystemInfo> sysinfo =
      std::make_shared<platform::sysinfo::FakeSystemInfo>();
  std::shared_ptr<platform::power::RecordingPower> power =
      std::make_shared<platform::power::RecordingPower>();
  std::shared_ptr<platform::clock::FakeSystemTime> systemTime =
      std::make_shared<platform::clock::FakeSystemTime>();
  std::shared_ptr<platform::registry::IRegistry> registry = platform::registry::NewMemoryRegistry();
  zel::Result<std::vector<std::string>> localIps{std::vector<std::string>{}};
  zel::Result<std::vector<std::string>> serialPorts{std::vector<std::string>{"/dev/ttyS0",
                                                                             "/dev/ttyS1"}};
  std::mutex broadcastMu;
  std::vector<uint32_t> broadcasts;
  zel::Error broadcastError;
  std::string workDir = ".";
  std::shared_ptr<LineLogger> log = std::make_shared<LineLogger>();
  std::shared_ptr<LineLogger> fpgaLog = std::make_shared<LineLogger>();
  std::shared_ptr<platform::clock::IClock> clock_;
  std::shared_ptr<Manager> manager;
};

}  // namespace corvane::servicehandler::trellum::system::testing
