// Mirelk, the KVM agent of the console PC's desktop session.
//
//   mirelk [-zelConfig ./config/zel.toml] [-port 9000]
//
// It starts the component runtime from zel.toml (the input capture, the link
// to the main program and the HTTPS endpoint of the daemon), waits for a
// termination signal and stops the runtime. Paths are relative to the
// working directory: ./config/ holds the agent's files, and the main
// program's certificate pair is read from ../corvane/config/common/.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "mirelk/main/options.h"
#include "mirelk/main/plugins.h"
#include "platform/program/panic.h"
#include "platform/program/stdlog.h"
#include "zel/zel.h"

namespace mirelk::main {
namespace {

using platform::program::Fatal;

void Run(const Options& opts, zel::SignalSubscription& signals) {
  auto object = zel::CreateObject(zel::kApplicationComponentID);
  auto app = object.ok() ? std::dynamic_pointer_cast<zel::IZELApplication>(*object) : nullptr;
  if (!app) Fatal("apploader create object error");
  if (zel::Error err = app->Start(opts.zelConfig)) Fatal(zel::Format("appLoader start error: %v", err));
  const int sig = signals.Wait();
  zel::DefaultLogger().Info("receive signal %d, mirelk stop", sig);
  (void)app->Stop();
}

int Main(int argc, char** argv) {
  // Subscribed first, so that a signal during start-up ends the run once started.
  zel::SignalSubscription signals({SIGHUP, SIGINT, SIGQUIT, SIGTERM}, 1);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParseOutcome parsed = ParseOptions(args);
  if (parsed.help || !parsed.error.empty()) {
    std::string text = parsed.error.empty() ? "" : parsed.error + "\n";
    text += Usage(argc > 0 ? argv[0] : "mirelk");
    std::fputs(text.c_str(), stderr);
    return parsed.help ? 0 : 2;
  }
  LoadPlugins();
  zel::SetEnv("httpPort", std::to_string(parsed.options.port));
  try {
    Run(parsed.options, signals);
  } catch (const std::exception& e) {
    platform::program::LogPanic(e.what(), platform::program::StackText());
  } catch (...) {
    platform::program::LogPanic("unknown exception", platform::program::StackText());
  }
  zel::TerminateLoggers();
  std::fflush(stdout);
  std::fflush(stderr);
  // Capture threads and network tasks may still run: leave without running
  // destructors under them.
  ::_exit(0);
}

}  // namespace
}  // namespace mirelk::main

int main(int argc, char** argv) { return mirelk::main::Main(argc, argv); }
