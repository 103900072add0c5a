// The agent's command line: -zelConfig (the runtime's configuration file)
// and -port (the HTTPS port).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/program/flags.h"

namespace mirelk::main {

struct Options {
  std::string zelConfig = "./config/zel.toml";
  int64_t port = 9000;
};

using ParseOutcome = platform::program::Parsed<Options>;

ParseOutcome ParseOptions(const std::vector<std::string>& args);
std::string Usage(const std::string& program);

}  // namespace mirelk::main
