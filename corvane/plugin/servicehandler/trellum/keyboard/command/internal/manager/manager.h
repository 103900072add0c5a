// The keyboard command service component.
//
// Ready builds the shared Common record (key configuration and action table,
// pages, selected device, panel gate) and the device hub with the key
// handlers, and fills the handler tables; run registers every code of the
// service in its fixed order and sets the panel's initial state; stop locks
// the T-bar with its light off and closes the MCU's screen windows. The
// data-change queue and the background tasks outlive a stop (a power request
// that neither reboots nor powers off leaves the process running) and end at
// shutdown.
#pragma once

#include <memory>
#include <string>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/api/ostrand.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/project/project/api/project.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/common/common.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/device/device.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "zel/component.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager {

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this, "hwcontroller.trellum.mcu"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<corvane::hwcontroller::trellum::udp::api::IUDPHandler> UDP{this,
                                                                         "hwcontroller.trellum.udp"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::hwcontroller::trellum::ostrand::api::IOstrandHandler> Ostrand{
      this, "hwcontroller.trellum.ostrand"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> Fpga{this, "hwcontroller.trellum.fpga"};
  zel::Inject<corvane::servicehandler::trellum::smartscreen::api::ISmartScreen> SmartScreen{
      this, "servicehandler.trellum.smartscreen"};
  zel::Inject<corvane::servicehandler::trellum::mvr::api::IMvr> MVR{this, "servicehandler.trellum.mvr"};
  zel::Inject<corvane::servicehandler::project::project::api::IProject> ProjectServer{
      this, "servicehandler.project.project"};

  // The logger ready takes when none was given (tests give their own).
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  // The own name when the object was made outside a runtime (tests).
  void SetObjectName(std::string name) { objectName_ = std::move(name); }

  // Built at ready.
  const std::shared_ptr<common::Common>& GetCommon() const { return common_; }
  const std::shared_ptr<device::Device>& GetDevice() const { return device_; }

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnReady() override;

 private:
  zel::Error Run();
  void Start();
  void Stop();
  void Shutdown();
  std::string SelfName() const;

  zel::LoggerPtr logger_;
  std::string objectName_;
  std::shared_ptr<common::Common> common_;
  std::shared_ptr<device::Device> device_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager
