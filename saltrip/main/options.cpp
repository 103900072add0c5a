#include "saltrip/main/options.h"

namespace saltrip::main {
namespace {

void Declare(platform::program::FlagSet& flags, Options& o) { flags.String("zelConfig", &o.zelConfig, "zel config"); }

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  return platform::program::Parse<Options>(args, Declare);
}

std::string Usage(const std::string& program) { return platform::program::Usage<Options>(program, Declare); }

}  // namespace saltrip::main
