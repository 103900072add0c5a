// zelconfig: regenerates a program's zel.toml from its plugin sources.
#include <cstdio>

#include "tools/common/flags.h"
#include "tools/zelconfig/zelconfig.h"

int main(int argc, char** argv) {
  tools::Flags flags("zelconfig", "auto config zel toml",
                     {{"root", "r", ".", "project modules dir"},
                      {"plugin", "p", "plugin", "plugin path relative to root"},
                      {"config", "c", "config/zel.toml", "config path relative to root"},
                      {"mode", "m", "SOURCE", "run mode: \"ALL, \"SOURCE\", \"FIX\""}});
  if (zel::Error err = flags.Parse(argc, argv)) {
    std::fputs(err.Text().c_str(), stderr);
    return 2;
  }
  zelconfig::Settings settings;
  settings.root = flags.Get("root");
  settings.plugin = flags.Get("plugin");
  settings.config = flags.Get("config");
  settings.mode = flags.Get("mode");
  if (zel::Error err = zelconfig::Run(settings)) {
    std::printf("%s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}
