// Saltrip, the console's supervisor daemon.
//
//   saltrip install | uninstall | start | stop   manage the system service "Trellum"
//   saltrip [-zelConfig ./config/zel.toml]       run under the service host
//
// Running, it starts the component runtime from zel.toml (the data center,
// the link to the main program and the KVM agent, the supervisor) and serves
// the profiling listener on 127.0.0.1:9191. A stop from the service manager
// (SIGTERM) stops the runtime, whose supervisor stops the agent, the main
// program's service and the client in this order; the logs are flushed only
// after that. The working directory is the executable's own directory.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/program/panic.h"
#include "platform/program/profiling.h"
#include "platform/program/stdlog.h"
#include "platform/service/service.h"
#include "platform/service/signal.h"
#include "saltrip/main/options.h"
#include "saltrip/main/plugins.h"
#include "zel/zel.h"

namespace saltrip::main {
namespace {

using platform::program::Fatal;

std::vector<std::string> g_args;

class Program final : public platform::service::IProgram {
 public:
  zel::Error Start() override {
    std::thread([this] { ZelRun(); }).detach();
    return {};
  }

  // Stops the application object: its components' stop and shutdown steps
  // run before this returns. A stop that comes while the runtime is still
  // starting waits for it (at most a minute).
  zel::Error Stop() override {
    std::shared_ptr<zel::IZELApplication> app;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::minutes(1), [this] { return zelLoader_ != nullptr || ended_; });
      app = zelLoader_;
    }
    if (app) (void)app->Stop();
    return {};
  }

 private:
  void ZelRun() {
    // Kept for the life of the process: a signal arriving while the host
    // stops the runtime must never meet the default disposition.
    auto& signals = *new platform::service::SignalSubscription({SIGHUP, SIGINT, SIGQUIT, SIGTERM}, 1);
    std::thread([] { platform::program::ServeProfiling(9191); }).detach();
    try {
      const std::vector<std::string> args(g_args.begin() + (g_args.empty() ? 0 : 1), g_args.end());
      const ParseOutcome parsed = ParseOptions(args);
      if (parsed.help || !parsed.error.empty()) {
        std::string text = parsed.error.empty() ? "" : parsed.error + "\n";
        text += Usage(g_args.empty() ? "saltrip" : g_args[0]);
        Fatal(text);
      }
      auto object = zel::CreateObject(zel::kApplicationComponentID);
      auto app = object.ok() ? std::dynamic_pointer_cast<zel::IZELApplication>(*object) : nullptr;
      if (!app) Fatal("apploader create object error");
      if (zel::Error err = app->Start(parsed.options.zelConfig)) Fatal(zel::Format("appLoader start error: %v", err));
      {
        std::lock_guard lock(mu_);
        zelLoader_ = app;
      }
      cv_.notify_all();
      signals.Wait();
    } catch (const std::exception& e) {
      platform::program::LogPanic(e.what(), platform::program::StackText());
      zel::FlushLoggers();
    } catch (...) {
      platform::program::LogPanic("unknown exception", platform::program::StackText());
      zel::FlushLoggers();
    }
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<zel::IZELApplication> zelLoader_;
  bool ended_ = false;
};

void Die(const std::string& logText, const zel::Error& err) {
  zel::DefaultLogger().Error("%s", logText + err.Text());
  zel::TerminateLoggers();
  Fatal(err.Text());
}

int Main(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  LoadPlugins();

  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) Die("Chdir error: ", zel::Error("readlink /proc/self/exe: " + ec.message()));
  if (::chdir(exe.parent_path().c_str()) != 0) {
    Die("Chdir error: ", zel::Error("chdir " + exe.parent_path().string() + ": " + std::strerror(errno)));
  }

  platform::service::SystemdOptions systemd;
  if (const char* dir = std::getenv("TRELLUM_SYSTEMD_RUN_DIR")) systemd.systemdRunDir = dir;
  if (const char* dir = std::getenv("TRELLUM_SYSTEMD_UNIT_DIR")) systemd.unitDir = dir;
  // The daemon's stop ends the agent, corvane's service and the client in
  // its own order; systemd ends the daemon alone, and the programs it
  // started on request stay.
  auto host = platform::service::NewServiceHost({"Trellum", "Trellum", "Console Daemon Service", "process"}, systemd);
  if (!host.ok()) Die("New service error: ", host.error());

  if (argc > 1) {
    const std::string action = argv[1];
    if (auto err = platform::service::PerformAction(**host, action)) {
      if (*err) Die(action + " service error: ", *err);
      zel::TerminateLoggers();
      return 0;
    }
  }

  Program program;
  if (zel::Error err = (*host)->Run(program)) Die("", err);
  zel::TerminateLoggers();
  std::fflush(stdout);
  std::fflush(stderr);
  // Runtime tasks may still run: leave without running destructors under them.
  ::_exit(0);
}

}  // namespace
}  // namespace saltrip::main

int main(int argc, char** argv) { return saltrip::main::Main(argc, argv); }
