// Corvane, the console's main program.
//
//   corvane install | uninstall | start | stop   manage the system service
//   corvane [options]                            run the service in the foreground
//
// Running, it starts the component runtime from zel.toml, reads runtime.toml
// through the data center, sends standard error into the panic log and waits
// for a termination signal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/util/path/path.h"
#include "corvane/main/options.h"
#include "corvane/main/plugins.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "platform/program/memory.h"
#include "platform/program/panic.h"
#include "platform/program/profiling.h"
#include "platform/program/stdlog.h"
#include "platform/service/service.h"
#include "platform/service/signal.h"
#include "zel/zel.h"

namespace corvane::main {
namespace {

constexpr char kVersion[] = "V0.0.1__";

std::vector<std::string> g_args;

using platform::program::Fatal;
using platform::program::StdLog;

// Points standard error (type 0) or standard output (type 1) at the file,
// opened for appending and created when missing.
zel::Error RedirectFile(const std::string& filePath, int redirectType) {
  auto redirector = zel::FindObjectAs<zel::IRedirector>(zel::kRedirectorName);
  if (!redirector.ok()) return zel::Error("main StdErr FindObject[redirect] failed");
  const int fd = ::open(filePath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return zel::Error("open file failed: open " + filePath + ": " + std::strerror(errno));
  }
  zel::Error err;
  if (redirectType == 0) {
    err = (*redirector)->RedirectStderr(fd);
  } else if (redirectType == 1) {
    err = (*redirector)->RedirectStdoutput(fd);
  }
  ::close(fd);
  return err;
}

class Program final : public platform::service::IProgram {
 public:
  zel::Error Start() override {
    auto object = zel::CreateObject(zel::kApplicationComponentID);
    auto app = object.ok() ? std::dynamic_pointer_cast<zel::IZELApplication>(*object) : nullptr;
    if (!app) Fatal("apploader create object error");
    app_ = app;
    std::thread([this] { ZelRun(); }).detach();
    return {};
  }

  // Logs only: the application is never stopped by this program. A run that
  // is ending on the same signal is given a moment to log its last line first.
  zel::Error Stop() override {
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; });
    }
    zel::DefaultLogger().Info("service stop =========End=========");
    return {};
  }

 private:
  void ZelRun() {
    // Subscribed first, so a signal during start-up ends the run once started.
    platform::service::SignalSubscription signals({SIGHUP, SIGQUIT, SIGTERM, SIGINT, SIGKILL}, 1);

    const std::vector<std::string> args(g_args.begin() + (g_args.empty() ? 0 : 1), g_args.end());
    const ParseOutcome parsed = ParseOptions(args);
    if (parsed.help || !parsed.error.empty()) {
      std::string text = parsed.error.empty() ? "" : parsed.error + "\n";
      text += Usage(g_args.empty() ? "corvane" : g_args[0]);
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
      ::_exit(parsed.help ? 0 : 2);
    }
    const Options& opts = parsed.options;
    zel::SetEnv("httpPort", std::to_string(opts.port));
    zel::SetEnv("httpsPort", std::to_string(opts.httpsPort));
    zel::SetEnv("static", opts.staticDir);
    zel::SetEnv("staticurl", opts.staticUrl);

    try {
      Run(opts, signals);
    } catch (const std::exception& e) {
      platform::program::LogPanic(e.what(), platform::program::StackText());
    } catch (...) {
      platform::program::LogPanic("unknown exception", platform::program::StackText());
    }
    zel::FlushLoggers();
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }

  void Run(const Options& opts, platform::service::SignalSubscription& signals) {
    if (zel::Error err = app_->Start(opts.zelConfig)) {
      Fatal(zel::Format("appLoader start error: %v", err));
    }
    auto found = zel::FindObject(datacenter::api::ObjectName);
    auto* dc = found.ok() ? dynamic_cast<datacenter::api::DataCenter*>(found->get()) : nullptr;
    if (dc == nullptr) Fatal("datacenter find object by name error,can't convert to datacenter");
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(dc));
    StdLog(std::string("datacenter is &") + address);

    auto data = dc->GetData(datacenter::api::tag::DataCenterSystemConfigRuntimeConfig);
    if (!data.ok()) Fatal(zel::Format("datacenter get data error: %v", data.error()));
    const auto* sysConfig = zel::AnyCast<protocol::config::SystemConfig>(*data);
    if (sysConfig == nullptr) Fatal("data in main can't parse sysConfig");
    StdLog(zel::Format("sysConfig is %v", *sysConfig));

    if (zel::Error err = RedirectFile(sysConfig->PanicLog.Path, 0)) {
      Fatal(zel::Format("redirect stdErr error: %v", err));
    }
    if (sysConfig->PprofEnable.Enable) std::thread([] { platform::program::ServeProfiling(9090); }).detach();

    auto& logger = zel::DefaultLogger();
    logger.Info("=========Start=========");
    logger.Info("LOG_CORVANE_START: Version %v", kVersion);
    logger.Info("=========Start=========");

    signals.Wait();
    logger.Info("zel run stop =========End=========");
  }

  std::shared_ptr<zel::IZELApplication> app_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

int Main(int argc, char** argv) {
  platform::program::LimitMallocArenas();
  g_args.assign(argv, argv + argc);
  LoadPlugins();
  auto& logger = zel::DefaultLogger();
  logger.Info("=========Start=========");

  if (zel::Error err = util::path::Chdir(g_args.empty() ? std::string() : g_args[0])) {
    logger.Error("server chdir failed! err: %v", err);
    Fatal(err.Text());
  }

  Program program;
  auto host = platform::service::NewServiceHost(
      {"Corvane", "Corvane", "Console multi-device management service"});
  if (!host.ok()) {
    logger.Error("server new failed! err: %v", host.error());
    Fatal(host.error().Text());
  }

  if (argc > 1) {
    const std::string action = argv[1];
    if (auto err = platform::service::PerformAction(**host, action)) {
      if (*err) {
        logger.Error("server " + action + " failed! err: %v", *err);
        Fatal(err->Text());
      }
      zel::TerminateLoggers();
      return 0;
    }
  }

  if (zel::Error err = (*host)->Run(program)) {
    logger.Error("server run failed! err: %v", err);
    Fatal(err.Text());
  }
  zel::TerminateLoggers();
  std::fflush(stdout);
  std::fflush(stderr);
  // The runtime's objects keep running until the process ends; leave without
  // running destructors under them.
  ::_exit(0);
}

}  // namespace
}  // namespace corvane::main

int main(int argc, char** argv) { return corvane::main::Main(argc, argv); }
