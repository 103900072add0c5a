// The program's plugin loader: calls each compiled-in plugin's registration
// function in the order of zel.toml's sourcePlugins.
#include "corvane/main/plugins.h"

#include "corvane/plugin/datacenter/plugin.h"

namespace corvane::main {

void LoadPlugins() { corvane::datacenter::RegisterPlugin(); }

}  // namespace corvane::main
