#include "corvane/main/options.h"

namespace corvane::main {
namespace {

void Declare(platform::program::FlagSet& flags, Options& o) {
  flags.Int("httpsPort", &o.httpsPort, "https server port: -port=19998");
  flags.Int("port", &o.port, "https server port: -port=19999");
  flags.String("static", &o.staticDir, "file server: -static=./static");
  flags.String("staticurl", &o.staticUrl, "file server: -staticurl=/static");
  flags.String("zelConfig", &o.zelConfig, "zel config");
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  return platform::program::Parse<Options>(args, Declare);
}

std::string Usage(const std::string& program) { return platform::program::Usage<Options>(program, Declare); }

}  // namespace corvane::main
