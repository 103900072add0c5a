#include "mirelk/main/options.h"

namespace mirelk::main {
namespace {

void Declare(platform::program::FlagSet& flags, Options& o) {
  flags.String("zelConfig", &o.zelConfig, "zel config");
  flags.Int("port", &o.port, "http server port: -port=9000");
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  return platform::program::Parse<Options>(args, Declare);
}

std::string Usage(const std::string& program) { return platform::program::Usage<Options>(program, Declare); }

}  // namespace mirelk::main
