// The daemon's command line: -zelConfig, the runtime's configuration file.
#pragma once

#include <string>
#include <vector>

#include "platform/program/flags.h"

namespace saltrip::main {

struct Options {
  std::string zelConfig = "./config/zel.toml";
};

using ParseOutcome = platform::program::Parsed<Options>;

ParseOutcome ParseOptions(const std::vector<std::string>& args);
std::string Usage(const std::string& program);

}  // namespace saltrip::main
