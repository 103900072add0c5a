// The application loader: component "go.zel.zelApplication".
//
//   auto app = zel::NewApplication();            // or via zel::CreateObject
//   if (zel::Error err = app->Start("./config/zel.toml")) { ...fatal... }
//   zel::WaitForTerminationSignal();
//   app->Stop();
//   zel::TerminateLoggers();
//
// Start reads zel.toml, configures the loggers, loads the soPlugins, creates
// one object per [[objects.object]] entry in file order (besides the
// runtime's own objects "commandDispatcher", "eventDispatcher", "exception",
// "redirect" and, when its component is registered, "websocket"), sets every
// zel::Inject member, and delivers init (with the initParm text), ready to
// all, then run to all. Any failure ends Start with an error naming what
// failed; the objects made so far get stop and shutdown.
//
// Stop delivers stop and then shutdown to every object in file order, drains
// the event queues and waits a bounded time for background tasks.
//
// zel.toml:
//   soPlugins = ["plugins/libextra.so"]         # shared objects exporting ZelRegisterPlugin
//   sourcePlugins = ["corvane/plugin/datacenter"]  # compiled in; registered by the loader source
//   [objects]
//   [[objects.object]]
//   componentID = "go.corvane.datacenter"
//   objectName = "datacenter"
//   initParm = "{}"
//   [[logger]] ... [[appender]] ...             # see zel/logger.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zel/message.h"
#include "zel/result.h"

namespace zel {

inline constexpr std::string_view kApplicationComponentID = "go.zel.zelApplication";

class IZELApplication {
 public:
  virtual ~IZELApplication() = default;
  virtual Error Start(const std::string& configPath) = 0;
  virtual void Stop() = 0;
};

// A new application object (the same as CreateObject(kApplicationComponentID)).
std::shared_ptr<IZELApplication> NewApplication();

}  // namespace zel
