// A tiny program on the runtime, started by the runtime's e2e test:
//   zel_test_program <zel.toml>
// It starts the application, prints "ready" on standard output, waits for a
// termination signal, stops the application and flushes its logs.
#include <cstdio>

#include "plugins/alpha/plugin.h"
#include "plugins/beta/plugin.h"
#include "zel/zel.h"

namespace {
// What a generated plugin-loader source does: call each plugin's
// registration function in sourcePlugins order.
void LoadPlugins() {
  zeltest::alpha::RegisterPlugin();
  zeltest::beta::RegisterPlugin();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <zel.toml>\n", argv[0]);
    return 2;
  }
  zel::SignalWaiter signals;
  LoadPlugins();
  auto object = zel::CreateObject(zel::kApplicationComponentID);
  auto app = object.ok() ? std::dynamic_pointer_cast<zel::IZELApplication>(*object) : nullptr;
  if (!app) {
    std::fprintf(stderr, "apploader create object error\n");
    return 1;
  }
  if (zel::Error err = app->Start(argv[1])) {
    std::fprintf(stderr, "appLoader start error: %s\n", err.Text().c_str());
    return 1;
  }
  zel::DefaultLogger().Info("test program started");
  std::printf("ready\n");
  std::fflush(stdout);
  const int sig = signals.Wait();
  zel::DefaultLogger().Info("test program got signal %d", sig);
  app->Stop();
  zel::DefaultLogger().Info("test program stopped");
  zel::TerminateLoggers();
  return 0;
}
