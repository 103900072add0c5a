#include "corvane/plugin/servicehandler/trellum/system/system.h"

#include <utility>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/network/network.h"
#include "corvane/common/util/serialport/serialport.h"
#include "zel/message.h"
#include "zel/object_manager.h"

namespace corvane::servicehandler::trellum::system {

namespace {

// Registration order of the command and event codes.
constexpr uint32_t kCommandOrder[] = {1002, 1003, 1012, 1013, 1017, 1018, 1021, 1023, 1024,
                                      1025, 1022, 1040, 1041, 1019, 1020, 1042, 1043, 1044,
                                      1045, 1046, 1091, 1039, 1058, 1060, 1061, 1059};
constexpr uint32_t kEventOrder[] = {0xF1001000, 1006, 1011, 1002, 1003, 1004, 1015, 1016, 0xB1000,
                                    1019};

}  // namespace

Platform DefaultPlatform() {
  Platform p;
  p.clock = platform::clock::RealClock();
  p.sysinfo = platform::sysinfo::NewSystemInfo();
  p.power = platform::power::NewSystemPower();
  p.systemTime = platform::clock::NewSystemTime();
  p.registry = [] { return platform::registry::Default(); };
  p.localIps = [] { return corvane::util::network::GetLocalMachineUsedIps(); };
  p.serialPorts = [] { return corvane::util::serialport::GetSerialPortList(); };
  p.broadcast = [](const zel::MessagePtr& m) { return zel::LocalBroadcast(m); };
  return p;
}

Manager::Manager(Platform platform) : platform_(std::move(platform)) {
  logger_ = zel::GetDefaultLogger();
  fpgaLogger_ = logger_;
  powerKey_.state.KeyState = corvane::protocol::key::Normal;
  powerKey_.state.UpdateTime = platform::clock::UnixMillis(*platform_.clock);
}

Manager::~Manager() {
  stop_.request_stop();
  // Every task ends at its next stop check; a key self-check runs its 10 s out.
  std::unique_lock lock(tasksMu_);
  if (!tasksDone_.wait_for(lock, std::chrono::seconds(30), [this] { return runningTasks_ == 0; })) {
    if (logger_) logger_->Error("system service: %d background tasks did not end", runningTasks_);
  }
}

void Manager::SetLoggers(zel::LoggerPtr logger, zel::LoggerPtr fpgaLogger) {
  logger_ = std::move(logger);
  fpgaLogger_ = std::move(fpgaLogger);
}

std::string Manager::SelfName() const {
  return ObjName().empty() ? platform_.objectName : ObjName();
}

zel::Reply Manager::SystemMessage(const zel::IMessage& message) {
  switch (message.GetCode()) {
    case zel::kSystemInit: {
      const auto* text = zel::AnyCast<std::string>(message.GetData());
      if (text == nullptr) return zel::NoReply(zel::Error("data is not string"));
      Config parsed;
      if (zel::Error err = zel::json::Unmarshal(*text, parsed)) return zel::NoReply(err);
      config_ = std::move(parsed);
      return zel::NoReply();
    }
    case zel::kSystemReady:
      return zel::NoReply(OnReady());
    case zel::kSystemRun:
      if (zel::Error err = RegisterInListOrder()) return zel::NoReply(err);
      return zel::NoReply(OnRun());
    default:
      // Stop and shutdown change nothing: the tasks go on, the tables stay.
      return zel::NoReply();
  }
}

zel::Error Manager::OnReady() {
  zel::LoggerPtr logger = zel::GetDefaultLogger();
  if (!logger) return zel::Error("get default logger failed");
  auto fpgaLogger = zel::GetLogger(api::ComponentID, api::ObjectName);
  if (!fpgaLogger.ok()) {
    logger->Error("get fpgaLogger failed: %s", fpgaLogger.error().Text());
    return fpgaLogger.error();
  }
  SetLoggers(logger, *fpgaLogger);

  ClearHandlers();
  const std::pair<uint32_t, Handler> commands[] = {
      {1002, &Manager::GetEthernet},
      {1003, &Manager::PutEthernet},
      {1012, &Manager::SetDateTime},
      {1013, &Manager::GetDateTime},
      {1017, &Manager::SetKeySkin},
      {1018, &Manager::GetKeySkin},
      {1019, &Manager::SendVRQKeySelfCheck},
      {1020, &Manager::GetFPGAInfo},
      {1021, &Manager::HandleSetPower},
      {1022, &Manager::SetService},
      {1023, &Manager::SetTouchScreenCorrect},
      {1024, &Manager::ResetIC},
      {1025, &Manager::GetSerialPortTest},
      {1039, &Manager::GetBigXML},
      {1040, &Manager::GetDeviceState},
      {1041, &Manager::GetNetStateWrap},
      {1042, &Manager::HandleOstrandWSConnected},
      {1043, &Manager::HandleOpenExplorer},
      {1044, &Manager::HandleOpenTaskmgr},
      {1045, &Manager::GetSN},
      {1046, &Manager::SetSN},
      {1058, &Manager::GetFileList},
      {1059, &Manager::FileCopy},
      {1060, &Manager::FileDelete},
      {1061, &Manager::GetUDiskList},
      {1091, &Manager::SetFanSpeed},
  };
  for (const auto& [code, handler] : commands) HandleCommand(code, handler);
  const std::pair<uint32_t, Handler> events[] = {
      {0xF1001000, &Manager::HandleCapOrPowerKey},
      {1006, &Manager::HandleOstrandWSConnected},
      {1011, &Manager::HandleNetAdapterChanged},
      {1002, &Manager::HandleUpgradeStart},
      {1003, &Manager::HandleUpgradeFailed},
      {1004, &Manager::HandleUpgradeFinished},
      {1015, &Manager::HandleOpenTaskmgr},
      {1016, &Manager::HandleOpenVRQTool},
      {0xB1000, &Manager::HandleFPGAReportInputSourceChanged},
      {1019, &Manager::HandleOpenExplorer},
  };
  for (const auto& [code, handler] : events) HandleEvent(code, handler);
  return {};
}

zel::Error Manager::RegisterInListOrder() {
  const std::string name = SelfName();
  if (name.empty()) return zel::Error("get object name failed: object has no name");
  if (CommandDispatcher) {
    for (uint32_t code : kCommandOrder) {
      if (zel::Error err = CommandDispatcher->RegisterHandler(code, name)) return err;
    }
  }
  if (EventDispatcher) {
    for (uint32_t code : kEventOrder) {
      if (zel::Error err = EventDispatcher->RegisterHandler(code, name)) return err;
    }
  }
  return {};
}

zel::Error Manager::OnRun() {
  if (zel::Error err = StartTask([this](std::stop_token st) { ExecutePowerKeyCheckTask(st); })) {
    logger_->Error("start power key check task failed: %v", err);
  }
  if (zel::Error err = StartTask([this](std::stop_token st) { ExecuteGetDeviceStateTask(st); })) {
    logger_->Error("start device state task failed: %v", err);
  }
  InitKeySkin();
  InitTimeDb();
  DetectSerialPort();
  if (zel::Error err = StartTask([this](std::stop_token st) { FpgaLogWriter(st); })) {
    logger_->Error("start fpga log task failed: %v", err);
  }

  auto eth = Ethernet ? Ethernet->GetEthernetInfo(true)
                      : zel::Result<model::Ethernet>(zel::Error("no network-adapter service"));
  if (!eth.ok()) {
    logger_->Error("in system run, get Ethernet info failed, err: %v", eth.error());
    return {};
  }
  SetCurrentEthernet(*eth);

  if (zel::Error err = InitBigXML()) {
    logger_->Error("system run initBigXML failed: %s", err.Text());
    return err;
  }
  return {};
}

zel::Error Manager::StartTask(std::function<void(std::stop_token)> task) {
  if (!Exception) return zel::Error("no exception manager");
  std::stop_token token = stop_.get_token();
  {
    std::lock_guard lock(tasksMu_);
    ++runningTasks_;
  }
  auto done = [this] {
    std::lock_guard lock(tasksMu_);
    --runningTasks_;
    tasksDone_.notify_all();
  };
  zel::Error err = Exception->StartTask([task = std::move(task), token, done] {
    struct Finish {
      const decltype(done)& fn;
      ~Finish() { fn(); }
    } finish{done};
    task(token);
  });
  if (err) done();
  return err;
}

zel::Error Manager::Push(uint32_t tag, const zel::json::Value& data) {
  model::DataChangeWarp msg;
  msg.Tag = tag;
  msg.Data = data;
  auto frame = corvane::protocol::uniform::Encode(msg);
  if (!frame.ok()) return frame.error();
  if (!Pusher) return zel::Error("no WebSocket push interface");
  return Pusher->Broadcast(*frame);
}

model::Ethernet Manager::CurrentEthernet() const {
  std::lock_guard lock(ethernetMu_);
  return currentEthernet_;
}

void Manager::SetCurrentEthernet(model::Ethernet eth) {
  std::lock_guard lock(ethernetMu_);
  currentEthernet_ = std::move(eth);
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::system
