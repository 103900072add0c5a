// Quarvel: writes a program's plugin loader from its zel.toml sourcePlugins.
#pragma once

#include <string>
#include <vector>

#include "zel/result.h"

namespace quarvel {

struct Settings {
  // Header that declares the loader, and the loader's namespace.
  std::string loaderHeader = "corvane/main/plugins.h";
  std::string loaderNamespace = "corvane::main";
  // The framework's directory and the namespace its code lives in.
  std::string frameworkDir = "zelcbb";
  std::string frameworkNamespace = "zel";
};

// The registration function of one sourcePlugins entry, by one fixed rule:
// the entry is the plugin's directory from the repository root; its header
// is "<entry>/plugin.h" and the function "<namespace>::RegisterPlugin",
// where the namespace is the entry's elements without the "plugin" element
// that follows the program's directory ("corvane/plugin/datacenter" ->
// corvane::datacenter) and with the framework's directory read as its
// namespace ("zelcbb/websocket" -> zel::websocket).
struct Registration {
  std::string header;
  std::string function;
};
zel::Result<Registration> RegistrationOf(const std::string& entry, const Settings& settings);

// The C++ source of the loader, calling the entries' functions in order
// (duplicates included).
zel::Result<std::string> Render(const std::vector<std::string>& entries, const Settings& settings);

// Reads the configuration, renders and writes the target (0644, through a
// temporary file). Any failure leaves the target untouched.
zel::Error Generate(const std::string& configPath, const std::string& targetPath,
                    const Settings& settings);

}  // namespace quarvel
