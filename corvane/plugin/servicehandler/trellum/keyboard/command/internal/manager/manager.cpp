#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"

#include <utility>

#include "corvane/common/protocol/config/device.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace tag = corvane::datacenter::api::tag;

std::string Manager::SelfName() const { return ObjName().empty() ? objectName_ : ObjName(); }

zel::Reply Manager::SystemMessage(const zel::IMessage& message) {
  switch (message.GetCode()) {
    case zel::kSystemReady:
      return zel::NoReply(OnReady());
    case zel::kSystemRun:
      return zel::NoReply(Run());
    case zel::kSystemStop:
      Stop();
      return zel::NoReply();
    case zel::kSystemShutdown:
      Shutdown();
      return zel::NoReply();
    default:
      return zel::NoReply();
  }
}

zel::Error Manager::OnReady() {
  if (!logger_) {
    logger_ = zel::GetDefaultLogger();
    if (!logger_) return zel::Error("get default logger failed");
  }
  common::CommonComponent c;
  c.Logger = logger_;
  c.Mcu = Mcu.get();
  c.Exception = Exception.get();
  c.DataCenter = DataCenter.get();
  c.Pusher = Pusher.get();
  c.UDP = UDP.get();
  c.CommandDispatcher = CommandDispatcher.get();
  c.EventDispatcher = EventDispatcher.get();
  c.Ostrand = Ostrand.get();
  c.Fpga = Fpga.get();
  c.SmartScreen = SmartScreen.get();
  c.MVR = MVR.get();
  c.ProjectServer = ProjectServer.get();
  c.SourceName = SelfName();
  if (!common_) common_ = std::make_shared<common::Common>(std::move(c));
  if (!device_) device_ = std::make_shared<device::Device>(common_);

  // The handlers of the message table; codes registered without one answer
  // "commandMessage code is not defined" / "eventMessage code is not defined".
  ClearHandlers();
  device::Device* d = device_.get();
  HandleEvent(api::EventKeyEvents, [d](const zel::IMessage& m) { return d->HandleKeyEvent(m); });
  HandleEvent(api::EventServiceOpenClose,
              [d](const zel::IMessage& m) { return d->HandleServiceOpenClose(m); });
  HandleCommand(api::CommandDataChange, [d](const zel::IMessage& m) { return d->SetDataChange(m); });
  HandleEvent(api::EventDeviceChanged, [d](const zel::IMessage& m) { return d->DeviceStateChanged(m); });
  HandleEvent(api::EventProjectChange, [d](const zel::IMessage& m) { return d->HandleProjectInfoChange(m); });
  HandleEvent(api::EventClientConnected, [d](const zel::IMessage& m) { return d->HandleWSConnected(m); });
  handlers::Media* media = &d->Media();
  HandleCommand(api::CommandBindMediaProgram,
                [media](const zel::IMessage& m) { return media->BindMediaProgram(m); });
  HandleCommand(api::CommandUnbindMediaProgram,
                [media](const zel::IMessage& m) { return media->UnbindMediaProgram(m); });
  HandleEvent(api::EventMediaPrograms,
              [media](const zel::IMessage& m) { return media->HandleUpdateMediaProgram(m); });
  HandleEvent(api::EventMediaProgramsDeleted,
              [media](const zel::IMessage& m) { return media->HandleDeleteMediaProgram(m); });
  HandleEvent(api::EventMediaServersDeleted,
              [media](const zel::IMessage& m) { return media->HandleDelMediaServer(m); });
  handlers::Function* f = &d->Function();
  HandleCommand(api::CommandKeyMode, [f](const zel::IMessage& m) { return f->setKeyMode(m); });
  HandleCommand(api::CommandMediaState, [f](const zel::IMessage& m) { return f->getMediaState(m); });
  HandleEvent(api::EventMVRSourceChange, [f](const zel::IMessage& m) { return f->handleMVRSourceChange(m); });
  HandleEvent(api::EventEnterTimeCode, [f](const zel::IMessage& m) { return f->handleEnterTimeCode(m); });
  HandleEvent(api::EventPtzPresets, [f](const zel::IMessage& m) { return f->handlePtzSignalPresetsChanged(m); });
  HandleEvent(api::EventTimeCodeSetting, [f](const zel::IMessage& m) { return f->handleTimeCodeSettingChanged(m); });
  HandleEvent(api::EventOnOffMedia, [f](const zel::IMessage& m) { return f->handleOnOffMedia(m); });
  handlers::MIDI* midi = &d->MIDI();
  HandleCommand(api::CommandMIDIBinding, [midi](const zel::IMessage& m) { return midi->bindingMIDI(m); });
  HandleCommand(api::CommandBarCalibration, [midi](const zel::IMessage& m) { return midi->BarCalibration(m); });
  HandleCommand(api::CommandCapState, [midi](const zel::IMessage& m) { return midi->getCapState(m); });
  HandleCommand(api::CommandTBarPosition, [midi](const zel::IMessage& m) { return midi->getTBarPosition(m); });
  HandleCommand(api::CommandTBarTolerance, [midi](const zel::IMessage& m) { return midi->getTBarTolerance(m); });
  HandleCommand(api::CommandBarPosition, [midi](const zel::IMessage& m) { return midi->notifyBarPosition(m); });
  HandleEvent(api::EventBarReport, [midi](const zel::IMessage& m) { return midi->HandleMCUReportBarData(m); });
  HandleEvent(api::EventUnlockTBar, [midi](const zel::IMessage& m) { return midi->unlockTBarAfterUpgrade(m); });
  HandleEvent(api::EventKnobReport, [midi](const zel::IMessage& m) { return midi->KnobChanged(m); });
  HandleEvent(api::EventCapReport, [midi](const zel::IMessage& m) { return midi->handleCapEvent(m); });
  HandleEvent(api::EventKeySelfCheck,
              [midi](const zel::IMessage& m) { return midi->handleVRQKeySelfCheckStateChanged(m); });
  HandleEvent(api::EventRecoverMIDILights,
              [midi](const zel::IMessage& m) { return midi->handleRecoveryMidiLight(m); });
  if (zel::Error err = device_->Start()) return err;
  return {};
}

zel::Error Manager::Run() {
  const std::string name = SelfName();
  if (name.empty()) return zel::Error("get object name failed: object has no name");
  if (!CommandDispatcher || !EventDispatcher) return zel::Error("no dispatcher");
  for (uint32_t code : api::kCommandCodes) {
    if (zel::Error err = CommandDispatcher->RegisterHandler(code, name)) return err;
  }
  for (uint32_t code : api::kEventCodes) {
    if (zel::Error err = EventDispatcher->RegisterHandler(code, name)) return err;
  }
  Start();
  return {};
}

void Manager::Start() {
  if (!common_) return;
  zel::Result<zel::Any> data = DataCenter ? DataCenter->GetData(tag::DataCenterFeatureXMLConfig)
                                          : zel::Result<zel::Any>(zel::Error("no data center"));
  const config::FeatureConfig* feature = data.ok() ? zel::AnyCast<config::FeatureConfig>(*data) : nullptr;
  if (feature == nullptr) {
    logger_->Error("GetFeatureConfig err is %v",
                   data.ok() ? zel::Error("assert config.FeatureConfig failed") : data.error());
    return;
  }
  const int64_t caps = feature->Device.Caps.Support;
  logger_->Info("this device is %+v, caps supported is %+v", feature->Device.TypeName.CNName, caps);
  common_->CapSupport.store(caps != 0);
  if (caps != 0) {
    auto cap = common_->GetCapState();
    if (!cap.ok()) {
      logger_->Error("getCapState err is %v", cap.error());
      return;
    }
    logger_->Info("in keyboard command, capState is %+v", static_cast<int64_t>(*cap));
    (void)device_->MIDI().HandleByCapState(*cap);
  }
  common_->SupportTimeCode.store(Mcu ? Mcu->SupportTimeCode() : false);
  common_->RefreshMediaProgramsKey(common::DefaultPageIndex);
  device_->Function().initMediaKeyState();
  device_->MIDI().initBarCalibrationParams();
  device_->MIDI().initTBar();
}

void Manager::Stop() {
  logger_->Info("in keyboard command service system stop ,will close t-bar light and close all screen");
  if (!device_) return;
  zel::Error err;
  if (zel::Error e = device_->MIDI().LockAtStop()) {
    err = zel::Errorf("close t-bar light failed,err is %v", e);
  } else if (zel::Error e2 = device_->Function().CloseAllScreen()) {
    err = zel::Errorf("close all screen failed,err is %v", e2);
  }
  if (err) {
    logger_->Error(
        "in keyboard command service system stop ,close t-bar light and close all screen failed,%+v",
        err);
  } else {
    logger_->Info(
        "in keyboard command service system stop ,close t-bar light and close all screen success");
  }
}

// A stop leaves the process running when the power request neither reboots
// nor powers off (or that failed): the panel keeps following the selected
// device, so the queue and the tasks end only with the process.
void Manager::Shutdown() {
  if (!device_) return;
  device_->Shutdown();
  device_->MIDI().Shutdown();
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager
