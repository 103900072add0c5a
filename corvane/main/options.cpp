#include "corvane/main/options.h"

#include "platform/program/flags.h"

namespace corvane::main {
namespace {

platform::program::FlagSet Flags(Options& o) {
  platform::program::FlagSet flags;
  flags.Int("httpsPort", &o.httpsPort, "https server port: -port=19998");
  flags.Int("port", &o.port, "https server port: -port=19999");
  flags.String("static", &o.staticDir, "file server: -static=./static");
  flags.String("staticurl", &o.staticUrl, "file server: -staticurl=/static");
  flags.String("zelConfig", &o.zelConfig, "zel config");
  return flags;
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  ParseOutcome out;
  const platform::program::ParseOutcome parsed = Flags(out.options).Parse(args);
  out.error = parsed.error;
  out.help = parsed.help;
  return out;
}

std::string Usage(const std::string& program) {
  Options defaults;
  return Flags(defaults).Usage(program);
}

}  // namespace corvane::main
