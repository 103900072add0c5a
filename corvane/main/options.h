// The start-up options, parsed in the single-dash style of the service's
// command line: -port=19999, -port 19999, --static ./web. Parsing stops at
// the first argument that is not an option (or after "--").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/program/flags.h"

namespace corvane::main {

struct Options {
  std::string zelConfig = "./config/zel.toml";
  int64_t port = 19999;
  int64_t httpsPort = 19998;
  std::string staticDir = "./web";
  std::string staticUrl = "/web";
};

// The options, the message to print before the usage text when parsing
// failed, and whether -h or -help asked for the usage text.
using ParseOutcome = platform::program::Parsed<Options>;

ParseOutcome ParseOptions(const std::vector<std::string>& args);

// "Usage of <program>:" and one entry per option with its usage text and default.
std::string Usage(const std::string& program);

}  // namespace corvane::main
