// Device state polling and pushes, the fan rule, the FPGA log.
#include <algorithm>
#include <map>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/datacenter/api/values.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace udp = corvane::protocol::udp;
using internal::DataAs;
using internal::Fail;
using internal::Ok;

namespace {

constexpr auto kFanEvaluationPeriod = std::chrono::seconds(30);
constexpr auto kFpgaLogPeriod = std::chrono::seconds(300);
constexpr auto kNetSamplePeriod = std::chrono::seconds(1);

double ToCelsius(uint16_t raw) { return raw * 503.975 / 65536 - 273.15; }
double ToVolts(uint16_t raw) { return raw * 3.0 / 65536; }

model::ValueState VoltageState(double v, const config::Monitor& scope, zel::ILogger& log) {
  model::ValueState s{v, model::VoltageNormal};
  if (v < scope.Min || v > scope.Max) {
    s.State = model::VoltageUnusual;
    log.Info("fpga voltage unusual, value: %f, scope: %s", v, internal::Text(scope));
  }
  return s;
}

}  // namespace

template <class T>
zel::Result<T> Manager::ReadConfig(tag::DataTag dataTag, std::string_view what) {
  if (!DataCenter) return zel::Error("no data center");
  auto data = DataCenter->GetData(dataTag);
  if (!data.ok()) return data.error();
  if (const T* cfg = zel::AnyCast<T>(*data)) return *cfg;
  logger_->Error("parse %s err %+v", what, corvane::datacenter::api::ValueText(*data, "%+v"));
  return T{};
}

zel::Result<config::MonitorConfig> Manager::GetMonitorConfig() {
  return ReadConfig<config::MonitorConfig>(tag::DataCenterMonitorXMLConfig, "config.MonitorConfig");
}

zel::Result<config::FeatureConfig> Manager::GetFeatureConfig() {
  return ReadConfig<config::FeatureConfig>(tag::DataCenterFeatureXMLConfig, "config.FeatureConfig");
}

// ---- commands and events ----

zel::Reply Manager::GetDeviceState(const zel::IMessage&) {
  auto state = ConstructDeviceState();
  if (!state.ok()) return zel::NoReply(state.error());
  return Ok(*state);
}

zel::Reply Manager::GetNetStateWrap(const zel::IMessage&) {
  auto net = GetNetState();
  if (!net.ok()) return zel::NoReply(net.error());
  return Ok(*net);
}

zel::Reply Manager::GetFPGAInfo(const zel::IMessage&) {
  auto cfg = GetMonitorConfig();
  if (!cfg.ok()) return zel::NoReply(cfg.error());
  auto fpga = ConstructDeviceStateFpga(*cfg);
  if (!fpga.ok()) return zel::NoReply(fpga.error());
  return Ok(*fpga);
}

zel::Reply Manager::SetFanSpeed(const zel::IMessage& message) {
  const auto* ratio = zel::AnyCast<uint8_t>(message.GetData());
  if (ratio == nullptr) {
    return zel::NoReply(
        corvane::protocol::response::ErrTypeAssertion.CloneWithMsg("message data is not ratio"));
  }
  if (!Mcu) return Fail(zel::Error("no MCU"));
  if (zel::Error err = Mcu->SetFanSpeed(*ratio)) {
    return internal::FailWithData(zel::Errorf("set fan speed Type error %+v", err), err);
  }
  return Ok();
}

zel::Reply Manager::HandleUpgradeStart(const zel::IMessage&) {
  enableGetDeviceSate_ = false;
  logger_->Info("handleUpgradeStart, disable get device state");
  return Ok();
}

zel::Reply Manager::HandleUpgradeFailed(const zel::IMessage&) {
  enableGetDeviceSate_ = true;
  logger_->Info("handleUpgradeFailed, enable get device state");
  return Ok();
}

zel::Reply Manager::HandleUpgradeFinished(const zel::IMessage&) {
  enableGetDeviceSate_ = true;
  logger_->Info("handleUpgradeFinished, enable get device state");
  return Ok();
}

zel::Reply Manager::HandleFPGAReportInputSourceChanged(const zel::IMessage& message) {
  const auto* frame = DataAs<udp::Frame>(message);
  if (frame == nullptr) {
    logger_->Error("assert frameRequestBody err");
    return Fail(zel::Error("assert frameRequestBody err"));
  }
  for (const auto& body : frame->RequestBody) {
    for (size_t i = 0; i < body.Data.size(); ++i) {
      fpgaLogger_->Info("fpga input source[%d] info: %v", i, body.Data[i]);
    }
  }
  return Ok();
}

// ---- polling ----

void Manager::ExecuteGetDeviceStateTask(std::stop_token stop) {
  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    logger_->Error("get feature xml featureConfig failed: %v", feature.error());
    return;
  }
  auto monitor = GetMonitorConfig();
  if (!monitor.ok()) {
    logger_->Error("get monitor xml monitorConfig failed: %v", monitor.error());
    return;
  }
  zel::Error check;
  if (!feature->Device.DeviceMonitor.IsSupported()) {
    check = zel::Errorf("device monitor from feature xml  is not supported, xml is %s",
                        internal::Text(feature->Device.DeviceMonitor));
  } else if (monitor->Device.Monitors.Interval.Value <= 0) {
    check = zel::Errorf("device monitor interval from monitor xml is 0, xml is %s",
                        internal::Text(monitor->Device.Monitors));
  }
  if (check) {
    logger_->Error("check feature xml featureConfig failed: %v", check);
    return;
  }

  platform::clock::Ticker ticker(platform_.clock,
                                 std::chrono::seconds(monitor->Device.Monitors.Interval.Value));
  while (ticker.Wait(stop)) {
    if (!enableGetDeviceSate_) {
      logger_->Error("upgrade is in progress, skip get device state");
      continue;
    }
    auto state = ConstructDeviceState();
    if (!state.ok()) {
      logger_->Error("construct device state failed: %v", state.error());
      continue;
    }
    EvaluateFanSpeed(state->DeviceStateFPGA.FpgaTemperature.Value);
    (void)PushRecord(api::PushDeviceState, *state);
  }
}

zel::Result<model::DeviceState> Manager::ConstructDeviceState() {
  auto cfg = GetMonitorConfig();
  if (!cfg.ok()) return cfg.error();
  model::DeviceState state;
  auto sys = ConstructDeviceStateSystem();
  if (!sys.ok()) {
    logger_->Error("ConstructDeviceStateSystem err %+v", sys.error());
    return sys.error();
  }
  auto fpga = ConstructDeviceStateFpga(*cfg);
  if (!fpga.ok()) {
    logger_->Error("ConstructDeviceStateFpga err %+v", fpga.error());
    return fpga.error();
  }
  state.DeviceStateSystem = std::move(*sys);
  state.DeviceStateFPGA = std::move(*fpga);
  return state;
}

zel::Result<model::DeviceStateFPGA> Manager::ConstructDeviceStateFpga(
    const config::MonitorConfig& cfg) {
  const config::Board* board = nullptr;
  for (const auto& b : cfg.Device.Monitors.Boards) {
    if (b.Type == static_cast<int64_t>(model::MonitorBoardFpga)) {
      board = &b;
      break;
    }
  }
  if (board == nullptr) {
    return zel::Errorf("board type  %d , not found board monitor config ",
                       static_cast<int64_t>(model::MonitorBoardFpga));
  }
  config::Monitor scope[4];
  for (int i = 0; i < 4; ++i) {
    const int64_t type = static_cast<int64_t>(model::FpgaTemperature) + i;
    auto it = std::find_if(board->Monitor.begin(), board->Monitor.end(),
                           [type](const config::Monitor& m) { return m.Type == type; });
    if (it == board->Monitor.end()) {
      return zel::Errorf("metric type  %d , not found monitor config ", type);
    }
    scope[i] = *it;
  }

  if (!FPGA) return zel::Error("no FPGA");
  auto frame = FPGA->GetFPGAMetric();
  if (!frame.ok()) {
    logger_->Error("FPGA.GetFPGAMetric() err : %+v", frame.error());
    return frame.error();
  }
  // Without a reading there is no temperature to drive the fans with.
  if (frame->RequestBody.empty()) {
    logger_->Error("FPGA.GetFPGAMetric() result frame is nil");
    return zel::Error("FPGA.GetFPGAMetric() result frame is nil");
  }
  model::FpgaState raw;
  if (zel::Error err = udp::DecodeUserData(frame->RequestBody[0].Data, raw)) {
    logger_->Error("udp.DecodeUserData fpgaState err %+v", err);
    return zel::Errorf("udp.DecodeUserData fpgaState err %+v", err);
  }

  model::DeviceStateFPGA out;
  const double temp = ToCelsius(raw.Temperature);
  out.FpgaTemperature = {temp, model::TemperatureNormal};
  if (temp < scope[0].Min) out.FpgaTemperature.State = model::TemperatureLow;
  if (temp > scope[0].Max) out.FpgaTemperature.State = model::TemperatureHigh;
  if (out.FpgaTemperature.State != model::TemperatureNormal) {
    logger_->Info("fpga temperature unusual, value: %f, scope: %s", temp,
                  internal::Text(scope[0]));
  }
  out.FpgaVoltage.FpgaVoltageVint = VoltageState(ToVolts(raw.VoltageVccInt), scope[1], *logger_);
  out.FpgaVoltage.FpgaVoltageVaux = VoltageState(ToVolts(raw.VoltageVccAux), scope[2], *logger_);
  out.FpgaVoltage.FpgaVoltageVbram =
      VoltageState(ToVolts(raw.VoltageVccBram), scope[3], *logger_);
  out.FpgaDDR = zel::List<int64_t>{raw.DDRState};
  out.FpgaClock = raw.ClockFrequency;
  out.MVRSourceStates = GetMVRSourceStates();
  out.PowerStates = GetPowerStates();
  if (out.PowerStates.empty()) {
    logger_->Info("getPowerStates() result is empty, please check");
  }
  return out;
}

zel::List<int64_t> Manager::GetMVRSourceStates() {
  auto frame = FPGA->GetFPGASmartScreenSource();
  if (!frame.ok()) {
    logger_->Error("get mvr sources state failed: %s", frame.error().Text());
    return zel::List<int64_t>::Empty();
  }
  if (frame->RequestBody.empty()) {
    logger_->Error("get mvr sources state failed: frame is nil");
    return zel::List<int64_t>::Empty();
  }
  model::SourceState s;
  if (udp::DecodeUserData(frame->RequestBody[0].Data, s)) s = {};
  return zel::List<int64_t>{s.MVR1State, s.MVR2State, s.HDMIState};
}

zel::List<int64_t> Manager::GetPowerStates() {
  auto feature = GetFeatureConfig();
  if (!feature.ok()) {
    logger_->Error("GetFeatureConfig err %+v", feature.error());
    return zel::List<int64_t>::Empty();
  }
  if (!Mcu) return zel::List<int64_t>::Empty();
  auto query = [this](uint8_t index) {
    return Mcu->DevicePowerInfo(
        {.DeviceIndex = 0, .SectionType = model::SectionTypeOfPower, .SectionIndex = index});
  };
  auto powered = [](const model::DevicePowerInfo& p) -> int64_t {
    return (p.InputVol != 0 || p.InputCur != 0) ? static_cast<int64_t>(model::PowerStateSignal)
                                                : static_cast<int64_t>(model::PowerStateNoSignal);
  };
  auto first = query(0);
  if (feature->Device.Caps.IsSupported()) {
    if (!first.ok()) return zel::List<int64_t>{0};
    return zel::List<int64_t>{powered(*first)};
  }
  if (!first.ok()) return zel::List<int64_t>::Empty();
  auto second = query(1);
  if (!second.ok()) return zel::List<int64_t>{powered(*first)};
  return zel::List<int64_t>{powered(*first), powered(*second)};
}

zel::Result<model::DeviceStateSystem> Manager::ConstructDeviceStateSystem() {
  model::DeviceStateSystem out;
  auto& info = *platform_.sysinfo;
  auto cpu = info.CpuPercent(std::chrono::milliseconds(config_.CPUPercentInterval));
  if (!cpu.ok()) {
    logger_->Error("get cpu info failed: %s", cpu.error().Text());
    return cpu.error();
  }
  out.CPUUsage = *cpu;
  auto ram = info.MemoryUsedPercent();
  if (!ram.ok()) {
    logger_->Error("GetRamUseRate err %+v", ram.error());
    return ram.error();
  }
  out.RAMUsage = *ram;
  out.DiskUsage = zel::List<model::DiskUsage>::Empty();
  auto disks = info.DiskNames();
  if (!disks.ok()) {
    logger_->Error("GetDiskPartition err %+v", disks.error());
  } else {
    for (const auto& name : *disks) {
      auto used = info.DiskUsedPercent(name);
      if (!used.ok()) {
        logger_->Error("GetDiskUseRateByDiskName err %+v", used.error());
        logger_->Error("GetDiskUseRate err %+v", used.error());
        return used.error();
      }
      out.DiskUsage.push_back({name, *used});
    }
  }
  auto net = GetNetState();
  if (!net.ok()) return net.error();
  out.Ethernet = std::move(*net);
  return out;
}

zel::Result<config::NetworkDevice> Manager::ReadNetworkConfig() {
  if (!DataCenter) return zel::Error("no data center");
  auto data = DataCenter->GetData(tag::DataCenterNetworkXMLConfig);
  if (!data.ok()) {
    logger_->Error("GetNetworkConfig err %+v", data.error());
    return data.error();
  }
  if (!data->has_value()) return zel::Error("get network config from datacenter is nil");
  const auto* cfg = zel::AnyCast<config::NetworkConfig>(*data);
  if (cfg == nullptr) {
    return zel::Error("get network config from datacenter is not NetworkDeviceConfig");
  }
  return cfg->Device;
}

zel::Result<zel::List<model::EthernetState>> Manager::GetNetState() {
  auto cfg = ReadNetworkConfig();
  if (!cfg.ok()) return cfg.error();
  if (!Ethernet) return zel::Error("no network-adapter service");
  auto mode = Ethernet->GetEthernetMode();
  if (!mode.ok()) return zel::Errorf("GetEthernetModeAndCfgList failed %+v", mode.error());
  const auto& networks =
      *mode == model::NetWorkIndependent ? cfg->Networks : cfg->BackupNetworks;

  zel::List<model::EthernetState> out = zel::List<model::EthernetState>::Empty();
  for (const auto& n : networks) {
    model::EthernetState s;
    s.SilkScreenName = n.SilkScreenName;
    s.Name = n.Name;
    s.IP = zel::List<std::string>::Empty();
    out.push_back(std::move(s));
  }
  auto read = [&]() -> zel::Result<std::map<std::string, platform::sysinfo::NetIOCounter>> {
    auto counters = platform_.sysinfo->NetIOCounters();
    if (!counters.ok()) {
      logger_->Error("get net io counters err: %v", counters.error());
      return counters.error();
    }
    std::map<std::string, platform::sysinfo::NetIOCounter> kept;
    for (const auto& c : *counters) {
      for (const auto& n : networks) {
        if (c.name == n.Name) kept.emplace(c.name, c);
      }
    }
    return kept;
  };
  auto before = read();
  if (!before.ok()) return {std::move(out), before.error()};
  platform_.clock->SleepFor(kNetSamplePeriod, stop_.get_token());
  auto after = read();
  if (!after.ok()) return {std::move(out), after.error()};
  for (auto& s : out) {
    auto b = before->find(s.Name);
    auto a = after->find(s.Name);
    if (b == before->end() || a == after->end()) continue;
    s.NetState.Download =
        (static_cast<double>(a->second.bytesRecv) - static_cast<double>(b->second.bytesRecv)) /
        1024;
    s.NetState.Upload =
        (static_cast<double>(a->second.bytesSent) - static_cast<double>(b->second.bytesSent)) /
        1024;
  }
  return out;
}

// ---- fans ----

void Manager::EvaluateFanSpeed(double temperature) {
  const auto now = platform_.clock->Now();
  if (fanEvaluated_ && now - lastSetFanSpeedTime_ < kFanEvaluationPeriod) return;
  fanEvaluated_ = true;
  lastSetFanSpeedTime_ = now;

  if (!DataCenter) return;
  auto data = DataCenter->GetData(tag::DataCenterMonitorXMLConfig);
  if (!data.ok()) {
    logger_->Error("get data DataCenterFanSpeedXMLConfig error");
    return;
  }
  if (!data->has_value()) {
    logger_->Error("get data DataCenterFanSpeedXMLConfig is nil");
    return;
  }
  const auto* cfg = zel::AnyCast<config::MonitorConfig>(*data);
  if (cfg == nullptr) {
    logger_->Error("cacel data DataCenterFanSpeedXMLConfig is nil");
    return;
  }
  const auto& rows = cfg->Device.Monitors.FanThresholds;
  uint8_t ratio = 0;
  for (const auto& row : rows) {
    if (row.TempMin <= temperature && temperature < row.TempMax) {
      ratio = row.FanRatio;
      break;
    }
  }
  double lower = 0, upper = 0;
  for (const auto& row : rows) {
    lower = std::min(lower, row.TempMin);
    upper = std::max(upper, row.TempMax);
  }
  if (temperature <= lower) {
    ratio = 30;
  } else if (temperature >= upper) {
    ratio = 100;
  }
  if (ratio == currentFanSpeedRatio_) return;
  if (!CommandDispatcher) return;
  auto reply = CommandDispatcher->SendCommand(
      CommandDispatcher->AllocCommand(api::CmdSetFanSpeed, ratio, ""));
  if (!reply.ok()) {
    logger_->Error("send update fanSpeed code error:%s", reply.error().Text());
    return;
  }
  currentFanSpeedRatio_ = ratio;
}

// ---- FPGA log ----

void Manager::FpgaLogWriter(std::stop_token stop) {
  platform::clock::Ticker ticker(platform_.clock, kFpgaLogPeriod);
  while (ticker.Wait(stop)) {
    if (!FPGA) continue;
    auto info = FPGA->GetFPGASelfCheckInfo();
    if (!info.ok()) {
      logger_->Error("fpga LogWriter GetFPGASelfCheckInfo failed: %s", info.error().Text());
      continue;
    }
    fpgaLogger_->Info("temperature:%v\tDeviceVoltage:%v\tVccAux:%v\tVccBram:%v\tDDRState:%v",
                      ToCelsius(info->DeviceTemperature), ToVolts(info->DeviceVoltage),
                      ToVolts(info->VccAux), ToVolts(info->VccBram), info->DDRState);
  }
}

}  // namespace corvane::servicehandler::trellum::system
