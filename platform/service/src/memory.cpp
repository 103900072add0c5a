// In-memory stand-ins of the service host and the service manager, for tests.
#include "platform/service/service.h"
#include "zel/format.h"

namespace platform::service {

MemoryServiceHost::MemoryServiceHost(ServiceConfig config, bool installed)
    : config_(std::move(config)), installed_(installed) {}

zel::Error MemoryServiceHost::Install() {
  std::lock_guard lock(mu_);
  if (installed_) return zel::Errorf("service %s already exists", config_.name);
  installed_ = true;
  return {};
}

zel::Error MemoryServiceHost::Uninstall() {
  std::lock_guard lock(mu_);
  if (!installed_) return zel::Errorf("service %s is not installed", config_.name);
  installed_ = false;
  return {};
}

zel::Error MemoryServiceHost::Start() {
  std::lock_guard lock(mu_);
  if (!installed_) return zel::Errorf("service %s is not installed", config_.name);
  return {};
}

zel::Error MemoryServiceHost::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!installed_) return zel::Errorf("service %s is not installed", config_.name);
  }
  RequestStop();
  return {};
}

zel::Error MemoryServiceHost::Run(IProgram& program) {
  if (auto err = program.Start()) return err;
  std::unique_lock lock(mu_);
  running_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return stopRequested_; });
  stopRequested_ = false;
  running_ = false;
  lock.unlock();
  return program.Stop();
}

void MemoryServiceHost::RequestStop() {
  std::lock_guard lock(mu_);
  stopRequested_ = true;
  cv_.notify_all();
}

bool MemoryServiceHost::Installed() const {
  std::lock_guard lock(mu_);
  return installed_;
}

bool MemoryServiceHost::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

bool MemoryServiceHost::WaitRunning(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return running_; });
}

void MemoryServiceControl::AddService(const std::string& name, ServiceState state,
                                      int stopPendingQueries) {
  std::lock_guard lock(mu_);
  services_[name] = Entry{state, stopPendingQueries, 0};
}

ServiceState MemoryServiceControl::State(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = services_.find(name);
  return it == services_.end() ? ServiceState::Stopped : it->second.state;
}

std::vector<std::pair<std::string, std::vector<std::string>>> MemoryServiceControl::Starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

zel::Error MemoryServiceControl::StartService(const std::string& name,
                                              const std::vector<std::string>& args) {
  std::lock_guard lock(mu_);
  auto it = services_.find(name);
  if (it == services_.end()) {
    return zel::Errorf("the service %s does not exist as an installed service", name);
  }
  if (it->second.state != ServiceState::Stopped) {
    return zel::Error("An instance of the service is already running.");
  }
  starts_.emplace_back(name, args);
  it->second.state = ServiceState::Running;
  return {};
}

zel::Result<ServiceState> MemoryServiceControl::QueryService(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = services_.find(name);
  if (it == services_.end()) {
    return zel::Errorf("the service %s does not exist as an installed service", name);
  }
  Entry& e = it->second;
  if (e.state == ServiceState::StopPending && e.pendingLeft-- <= 0) e.state = ServiceState::Stopped;
  return e.state;
}

zel::Result<ServiceState> MemoryServiceControl::ControlService(const std::string& name,
                                                               ServiceControl control) {
  std::lock_guard lock(mu_);
  auto it = services_.find(name);
  if (it == services_.end()) {
    return zel::Errorf("the service %s does not exist as an installed service", name);
  }
  Entry& e = it->second;
  if (control == ServiceControl::Stop) {
    if (e.state == ServiceState::Stopped) {
      return zel::Error("The service has not been started.");
    }
    if (e.stopPendingQueries > 0) {
      e.state = ServiceState::StopPending;
      e.pendingLeft = e.stopPendingQueries;
    } else {
      e.state = ServiceState::Stopped;
    }
  }
  return e.state;
}

std::optional<zel::Error> PerformAction(IServiceHost& host, const std::string& action) {
  if (action == "stop") return host.Stop();
  if (action == "start") return host.Start();
  if (action == "install") return host.Install();
  if (action == "uninstall") return host.Uninstall();
  return std::nullopt;
}

}  // namespace platform::service
