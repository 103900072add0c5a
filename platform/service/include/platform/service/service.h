// Running a program as a system service, and controlling other services.
//
// Service host (the program's own service):
//
//   platform::service::ServiceConfig cfg{"Corvane", "Corvane", "Console multi-device management
//   service"}; auto host = platform::service::NewServiceHost(cfg);       // systemd on Linux if
//   (!host) ... host.error() ... zel::Error err = (*host)->Install();                       // or
//   Uninstall/Start/Stop err = (*host)->Run(program);  // program.Start(), wait for SIGTERM/SIGINT,
//   program.Stop()
//
// On Linux a service is a systemd unit "<name>.service" in the unit directory
// (default /etc/systemd/system) that runs this executable; systemctl is called
// through an ICommandRunner so tests can stand in for it. Where systemd is not
// running (no /run/systemd/system) every action except Run fails with a clear
// error. Run behaves the same whether systemd or a console started the program.
//
// Service control (other services, by name):
//
//   auto ctl = platform::service::NewServiceControl();
//   ctl->StartService("Corvane", {});
//   zel::Result<ServiceState> st = ctl->QueryService("Corvane");
//   ctl->ControlService("Corvane", ServiceControl::Stop);
//   zel::Error e = WaitServiceState(*ctl, "Corvane", ServiceState::Stopped, 10s, 300ms);
//
// MemoryServiceHost and MemoryServiceControl are in-memory stand-ins for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/service/command.h"
#include "zel/result.h"

namespace platform::service {

struct ServiceConfig {
  std::string name;         // service name, also the unit name ("<name>.service")
  std::string displayName;  // shown by service tools
  std::string description;
  // What the service manager ends when the service stops (systemd's
  // KillMode): empty for its default, the whole group of the service's
  // processes; "process" for the main process alone, which then ends the
  // programs it started itself, in its own order.
  std::string killMode = {};
};

// The program that the host runs.
class IProgram {
 public:
  virtual ~IProgram() = default;
  // Called when the service starts; must not block (start own tasks instead).
  virtual zel::Error Start() = 0;
  // Called when the service is asked to stop, before Run returns.
  virtual zel::Error Stop() = 0;
};

class IServiceHost {
 public:
  virtual ~IServiceHost() = default;
  // Registers the service for this executable, started at boot. A service of
  // the same name that already exists fails with "service <name> already exists".
  virtual zel::Error Install() = 0;
  // Removes the service ("service <name> is not installed" when there is none).
  virtual zel::Error Uninstall() = 0;
  // Starts the installed service.
  virtual zel::Error Start() = 0;
  // Stops the installed service.
  virtual zel::Error Stop() = 0;
  // Runs `program` in the foreground: Start, wait until the service is asked to
  // stop, Stop, return. An error of Start is returned at once (Stop is not called);
  // otherwise the error of Stop is returned.
  virtual zel::Error Run(IProgram& program) = 0;
};

struct SystemdOptions {
  // Where unit files go.
  std::string unitDir = "/etc/systemd/system";
  // Present only while systemd runs the system.
  std::string systemdRunDir = "/run/systemd/system";
  // The program the unit starts; empty: this executable (/proc/self/exe).
  std::string executable;
  // systemctl; null: real processes.
  std::shared_ptr<ICommandRunner> runner;
};

// The platform's service host (systemd). Fails for an empty service name or a
// name that is not a valid unit name (letters, digits, and ":_.-@" only).
zel::Result<std::unique_ptr<IServiceHost>> NewServiceHost(const ServiceConfig& config,
                                                          SystemdOptions options = {});

// The command-line actions of a service program: "install", "uninstall",
// "start" and "stop" performed on `host`, with their error; nullopt for any
// other first argument (the program then runs under the host).
std::optional<zel::Error> PerformAction(IServiceHost& host, const std::string& action);

// The text of the unit file written for `config` and `executable` (whose
// directory becomes the working directory).
std::string SystemdUnitText(const ServiceConfig& config, const std::string& executable);

// Service states, with the numbers of the Windows service control manager
// (1 stopped ... 7 paused) that callers and logs use.
enum class ServiceState : uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

enum class ServiceControl : uint32_t { Stop = 1, Pause = 2, Continue = 3, Interrogate = 4 };

class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  // Asks the service manager to start the service and returns without waiting
  // for it to run. systemd passes no start arguments; `args` are ignored there.
  virtual zel::Error StartService(const std::string& name,
                                  const std::vector<std::string>& args) = 0;
  // The service's current state. A service that does not exist fails with
  // "the service <name> does not exist as an installed service".
  virtual zel::Result<ServiceState> QueryService(const std::string& name) = 0;
  // Sends a control without waiting and returns the state seen right after.
  // systemd supports Stop and Interrogate only.
  virtual zel::Result<ServiceState> ControlService(const std::string& name,
                                                   ServiceControl control) = 0;
};

struct SystemdControlOptions {
  std::string systemdRunDir = "/run/systemd/system";
  std::shared_ptr<ICommandRunner> runner;  // null: real processes
};

std::unique_ptr<IServiceControl> NewServiceControl(SystemdControlOptions options = {});

// Polls QueryService every `poll` until the state is `wanted`. Fails with the
// query's error, or with "timeout waiting for service to go to state=<n>"
// once `timeout` has passed.
zel::Error WaitServiceState(IServiceControl& control, const std::string& name, ServiceState wanted,
                            std::chrono::milliseconds timeout,
                            std::chrono::milliseconds poll = std::chrono::milliseconds(300));

// ---- Test doubles ----

// A service host without a service manager. Install/Uninstall/Start/Stop
// change its state; Stop (or RequestStop) while Run is waiting makes Run stop
// the program and return.
class MemoryServiceHost : public IServiceHost {
 public:
  explicit MemoryServiceHost(ServiceConfig config, bool installed = false);

  zel::Error Install() override;
  zel::Error Uninstall() override;
  zel::Error Start() override;
  zel::Error Stop() override;
  zel::Error Run(IProgram& program) override;

  // Ends a waiting (or the next) Run, as a stop from the service manager does.
  void RequestStop();
  bool Installed() const;
  bool Running() const;
  // Waits until Run has started the program; false after `timeout`.
  bool WaitRunning(std::chrono::milliseconds timeout) const;

 private:
  ServiceConfig config_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool installed_;
  bool running_ = false;
  bool stopRequested_ = false;
};

// A service manager in memory: services are added with a state; a Stop control
// passes through StopPending for a set number of queries before Stopped.
class MemoryServiceControl : public IServiceControl {
 public:
  void AddService(const std::string& name, ServiceState state, int stopPendingQueries = 0);
  ServiceState State(const std::string& name) const;
  // The start calls received: name and arguments, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> Starts() const;

  zel::Error StartService(const std::string& name, const std::vector<std::string>& args) override;
  zel::Result<ServiceState> QueryService(const std::string& name) override;
  zel::Result<ServiceState> ControlService(const std::string& name,
                                           ServiceControl control) override;

 private:
  struct Entry {
    ServiceState state = ServiceState::Stopped;
    int stopPendingQueries = 0;
    int pendingLeft = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> services_;
  std::vector<std::pair<std::string, std::vector<std::string>>> starts_;
};

}  // namespace platform::service
