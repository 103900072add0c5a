// The collaborators every shared record and key handler of the keyboard
// command service reaches, in the order the service hands them over. A
// collaborator that is missing (a unit test) is null.
#pragma once

#include <string>

#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/api/ostrand.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/project/project/api/project.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/logger.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

struct CommonComponent {
  zel::LoggerPtr Logger;
  corvane::hwcontroller::trellum::mcu::api::IMcu* Mcu = nullptr;
  zel::IExceptionManager* Exception = nullptr;
  corvane::datacenter::api::DataCenter* DataCenter = nullptr;
  corvane::protocolhandler::websocket::websocket::api::WebSocket* Pusher = nullptr;
  corvane::hwcontroller::trellum::udp::api::IUDPHandler* UDP = nullptr;
  zel::ICommandDispatcher* CommandDispatcher = nullptr;
  zel::IEventDispatcher* EventDispatcher = nullptr;
  corvane::hwcontroller::trellum::ostrand::api::IOstrandHandler* Ostrand = nullptr;
  corvane::hwcontroller::trellum::fpga::api::IFpga* Fpga = nullptr;
  corvane::servicehandler::trellum::smartscreen::api::ISmartScreen* SmartScreen = nullptr;
  corvane::servicehandler::trellum::mvr::api::IMvr* MVR = nullptr;
  corvane::servicehandler::project::project::api::IProject* ProjectServer = nullptr;
  // The source of the events the shared records post: the service's own
  // object name.
  std::string SourceName;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common
