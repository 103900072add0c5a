#pragma once

namespace corvane::main {

// Registers every compiled-in plugin with the component runtime.
void LoadPlugins();

}  // namespace corvane::main
