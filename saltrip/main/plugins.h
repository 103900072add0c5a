#pragma once

namespace saltrip::main {

// Registers every compiled-in plugin with the component runtime, in the
// order of zel.toml's sourcePlugins.
void LoadPlugins();

}  // namespace saltrip::main
