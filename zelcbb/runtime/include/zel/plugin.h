// The component manager: plugins register their components when the program
// starts, before the application reads its zel.toml.
//
// A component record names a component ID, a version and a creator that
// returns a new object (or the program's single instance). A plugin record
// groups the component records of one plugin directory:
//
//   // corvane/plugin/hwcontroller/trellum/plugin.cpp
//   namespace corvane::hwcontroller::trellum {
//   void RegisterPlugin() {
//     zel::RegisterPlugin({.ID = "corvane/plugin/hwcontroller/trellum",
//                          .version = "1.0.0",
//                          .components = {mcu::Component, udp::Component}});
//   }
//   }
//
// The program's plugin-loader source calls these functions in sourcePlugins
// order. There is no registration by static initialisers: the linker drops
// unreferenced objects of static libraries.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zel/message.h"
#include "zel/result.h"

namespace zel {

// Returns a new object, or the program's single instance of the component.
using Creator = std::shared_ptr<IMessageHandler> (*)();

struct ComponentRecord {
  std::string componentID;
  std::string version;
  Creator creator = nullptr;
};

struct PluginRecord {
  std::string ID;  // by convention the plugin directory, e.g. "corvane/plugin/datacenter"
  std::string version;
  std::vector<ComponentRecord> components;
};

// Registers the plugin's components. A component ID already registered with
// the same version and creator (one record listed by two plugins) is
// accepted; a different record under a known ID, an empty ID or a missing
// creator fails. A failure is also logged at fatal level as
// "registerPlugin error %s"; callers may ignore the result and go on.
Error RegisterPlugin(PluginRecord plugin);

// Creates an object of a registered component (the object factory).
Result<std::shared_ptr<IMessageHandler>> CreateObject(std::string_view componentID);

// True when a component of that ID is registered.
bool HasComponent(std::string_view componentID);

// The plugin records registered so far, in registration order.
std::vector<PluginRecord> RegisteredPlugins();

// The C symbol a shared-object plugin (zel.toml soPlugins) exports; the
// application calls it once after loading the library. It calls
// zel::RegisterPlugin and returns nothing. Such a library links against the
// program's zelcbb, so the program is built with exported symbols.
inline constexpr const char* kSharedPluginEntry = "ZelRegisterPlugin";

}  // namespace zel
