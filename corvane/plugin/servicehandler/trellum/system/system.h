// The console's system service component: device state and fans, power key
// and power requests, self-check light shows and requests to the supervisor
// daemon, date and time, serial number, touch screen, key skin, file browser
// and the network adapters. The commands, events and pushes are listed in
// api/system.h.
//
// The console PC's own services (clock, system information, power, system
// time, registry stand-in, local addresses, serial ports) come in a Platform
// record so that tests can replace each of them:
//
//   Platform p = DefaultPlatform();
//   p.clock = std::make_shared<platform::clock::ManualClock>();
//   auto manager = std::make_shared<Manager>(std::move(p));
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/system/ethernet/api/ethernet.h"
#include "corvane/plugin/servicehandler/system/system/api/system.h"
#include "corvane/plugin/servicehandler/trellum/system/api/system.h"
#include "platform/clock/clock.h"
#include "platform/clock/systemtime.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/json.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::system {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;

// The console PC's services the system service uses.
struct Platform {
  std::shared_ptr<platform::clock::IClock> clock;
  std::shared_ptr<platform::sysinfo::ISystemInfo> sysinfo;
  std::shared_ptr<platform::power::IPower> power;
  std::shared_ptr<platform::clock::ISystemTime> systemTime;
  // The registry stand-in (opened on first use).
  std::function<zel::Result<std::shared_ptr<platform::registry::IRegistry>>()> registry;
  // Every IPv4 address of the PC's interfaces, dotted.
  std::function<zel::Result<std::vector<std::string>>()> localIps;
  // The PC's serial ports.
  std::function<zel::Result<std::vector<std::string>>()> serialPorts;
  // Hands a system message to every object of the process.
  std::function<zel::Error(const zel::MessagePtr&)> broadcast;
  // The working directory: big.xml and the tool directory are below it.
  std::string workDir = ".";
  // The own object name when the object was made outside a runtime (tests).
  std::string objectName;
};

// The real PC.
Platform DefaultPlatform();

// The object's initParm.
struct Config {
  // Span of the CPU measurement, in milliseconds.
  int64_t CPUPercentInterval = 0;
  // Directories the file browser may act in, besides the data disks.
  zel::List<std::string> FileRoots;

  bool operator==(const Config&) const = default;
  static constexpr std::string_view TypeName = "system.Config";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CPUPercentInterval", &Config::CPUPercentInterval,
                                 "cpuPercentInterval"),
                      zel::Field("FileRoots", &Config::FileRoots, "fileRoots")};
  }
};

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this,
                                                                  "hwcontroller.trellum.mcu"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> FPGA{this,
                                                                     "hwcontroller.trellum.fpga"};
  zel::Inject<corvane::servicehandler::system::system::api::ISystemService> SystemService{
      this, "servicehandler.system.system"};
  zel::Inject<corvane::servicehandler::system::ethernet::api::IEthernet> Ethernet{
      this, "servicehandler.system.ethernet"};

  explicit Manager(Platform platform = DefaultPlatform());
  // Ends the background tasks.
  ~Manager() override;

  // Loggers (tests set them before ready; ready replaces them).
  void SetLoggers(zel::LoggerPtr logger, zel::LoggerPtr fpgaLogger);
  const Config& GetConfig() const { return config_; }
  model::Ethernet CurrentEthernet() const;

  // The fan rule with the FPGA temperature in °C (the device-state task's).
  void EvaluateFanSpeed(double temperature);
  // One device-state build.
  zel::Result<model::DeviceState> ConstructDeviceState();
  zel::Result<model::DeviceStateFPGA> ConstructDeviceStateFpga(const config::MonitorConfig& cfg);
  zel::Result<model::DeviceStateSystem> ConstructDeviceStateSystem();
  zel::Result<zel::List<model::EthernetState>> GetNetState();

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  using Handler = zel::Reply (Manager::*)(const zel::IMessage&);

  // ---- common ----
  std::string SelfName() const;
  zel::Error Push(uint32_t tag, const zel::json::Value& data);
  template <class T>
  zel::Error PushRecord(uint32_t tag, const T& record) {
    return Push(tag, zel::json::ToValue(record));
  }
  zel::Error StartTask(std::function<void(std::stop_token)> task);
  zel::Error RegisterInListOrder();
  template <class T>
  zel::Result<T> ReadConfig(corvane::datacenter::api::tag::DataTag tag, std::string_view what);

  // ---- device state and fans ----
  zel::Reply GetDeviceState(const zel::IMessage&);
  zel::Reply GetNetStateWrap(const zel::IMessage&);
  zel::Reply GetFPGAInfo(const zel::IMessage&);
  zel::Reply SetFanSpeed(const zel::IMessage&);
  zel::Reply HandleUpgradeStart(const zel::IMessage&);
  zel::Reply HandleUpgradeFailed(const zel::IMessage&);
  zel::Reply HandleUpgradeFinished(const zel::IMessage&);
  zel::Reply HandleFPGAReportInputSourceChanged(const zel::IMessage&);
  void ExecuteGetDeviceStateTask(std::stop_token stop);
  void FpgaLogWriter(std::stop_token stop);
  zel::Result<config::MonitorConfig> GetMonitorConfig();
  zel::Result<config::FeatureConfig> GetFeatureConfig();
  zel::List<int64_t> GetMVRSourceStates();
  zel::List<int64_t> GetPowerStates();
  zel::Result<config::NetworkDevice> ReadNetworkConfig();

  // ---- power ----
  zel::Reply HandleCapOrPowerKey(const zel::IMessage&);
  zel::Reply HandleSetPower(const zel::IMessage&);
  void HandlePowerKey(uint8_t level);
  void ExecutePowerKeyCheckTask(std::stop_token stop);
  zel::Error SetPower(uint8_t option);

  // ---- self-check, services, big.xml ----
  zel::Reply SendVRQKeySelfCheck(const zel::IMessage&);
  zel::Reply HandleOstrandWSConnected(const zel::IMessage&);
  zel::Reply SetService(const zel::IMessage&);
  zel::Reply HandleOpenExplorer(const zel::IMessage&);
  zel::Reply HandleOpenTaskmgr(const zel::IMessage&);
  zel::Reply HandleOpenVRQTool(const zel::IMessage&);
  zel::Reply ResetIC(const zel::IMessage&);
  zel::Reply GetSerialPortTest(const zel::IMessage&);
  zel::Reply GetBigXML(const zel::IMessage&);
  zel::Result<std::vector<config::LightOne>> GetMIDILights();
  zel::Error CheckLightShow(const config::FeatureConfig& feature,
                            const std::vector<config::LightOne>& lights);
  void MidiLightsFlash(const std::vector<config::LightOne>& lights,
                       const config::FeatureConfig& feature);
  void SelfCheckBroadcast(int64_t type, int64_t time);
  void ExecKeySelfCheck(const config::FeatureConfig& feature,
                        const std::vector<config::LightOne>& lights);
  zel::Error SendEventToMIDI(model::KeySelfCheckState state);
  void PushMessageToDaemon(int64_t action, int64_t index);
  void DetectSerialPort();
  zel::Error InitBigXML();

  // ---- date and time ----
  zel::Reply SetDateTime(const zel::IMessage&);
  zel::Reply GetDateTime(const zel::IMessage&);
  zel::Result<config::TimeDevice> GetTimeConfig();
  zel::Result<config::Timezone> GetTimezoneByValue(int64_t id);
  void InitTimeDb();

  // ---- serial number, touch screen, key skin, files ----
  zel::Reply GetSN(const zel::IMessage&);
  zel::Reply SetSN(const zel::IMessage&);
  zel::Reply SetTouchScreenCorrect(const zel::IMessage&);
  zel::Reply SetKeySkin(const zel::IMessage&);
  zel::Reply GetKeySkin(const zel::IMessage&);
  zel::Reply GetFileList(const zel::IMessage&);
  zel::Reply FileCopy(const zel::IMessage&);
  zel::Reply FileDelete(const zel::IMessage&);
  zel::Reply GetUDiskList(const zel::IMessage&);
  void InitKeySkin();
  std::vector<std::string> FileRoots();

  // ---- network ----
  zel::Reply GetEthernet(const zel::IMessage&);
  zel::Reply PutEthernet(const zel::IMessage&);
  zel::Reply HandleNetAdapterChanged(const zel::IMessage&);
  zel::Result<std::string> IPUsed(const zel::List<model::EthernetInfo>& infos);
  zel::Error SetEthernet(const std::string& name, const model::EthernetInfo& info);
  zel::Result<model::Ethernet> SetEthernetModeAndInfo(int64_t mode,
                                                      const zel::List<model::EthernetInfo>& infos);
  zel::Error MergeNetCard(const std::string& team, const std::vector<std::string>& members);
  zel::Error SplitNetCard(const std::string& team);
  zel::Result<model::NetAdapter> GetNetAdapterByName(const std::string& name);
  zel::Result<int64_t> GetDHCPInfoByName(const std::string& name);
  bool CheckInterface(const std::string& name);
  void GetInterfaceByNameUntilNormal(const std::string& name);
  zel::Error SetInterfaceRegistryDHCP(const std::string& deviceID, int64_t value);
  void SetCurrentEthernet(model::Ethernet eth);

  Platform platform_;
  zel::LoggerPtr logger_;
  zel::LoggerPtr fpgaLogger_;
  Config config_;

  // The last power-key edge; `longPressDone` marks a press that already
  // powered the machine off.
  struct PowerKey {
    model::PowerKeyState state;
    bool longPressDone = false;
  };
  mutable std::mutex powerKeyMu_;
  PowerKey powerKey_;

  std::atomic<bool> firstOstrandConnected_{false};
  std::atomic<bool> enableGetDeviceSate_{true};
  // Owned by the device-state task.
  uint8_t currentFanSpeedRatio_ = 0;
  platform::clock::TimePoint lastSetFanSpeedTime_{};
  bool fanEvaluated_ = false;

  mutable std::mutex ethernetMu_;
  model::Ethernet currentEthernet_;
  // One command 1003 at a time.
  std::mutex putEthernetMu_;

  std::stop_source stop_;
  // Background tasks still running; the destructor waits for them, since
  // each one works on this object.
  std::mutex tasksMu_;
  std::condition_variable tasksDone_;
  int runningTasks_ = 0;
};

std::shared_ptr<zel::IMessageHandler> New();
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::system
