// The systemd implementation of the service host and the service control.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/service/service.h"
#include "platform/service/signal.h"
#include "zel/format.h"

namespace platform::service {
namespace {

namespace fs = std::filesystem;

bool ValidUnitName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '.' || c == '-' || c == '@';
  });
}

std::string Trim(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

// One line of a unit file: no line breaks, '%' escaped for specifier expansion.
std::string UnitValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string QuotedUnitValue(const std::string& s) {
  std::string out = "\"";
  for (char c : UnitValue(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

zel::Error Systemctl(ICommandRunner& runner, std::vector<std::string> args) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = runner.Run(argv);
  if (!r.error) return {};
  std::string what;
  for (const auto& a : args) what += (what.empty() ? "" : " ") + a;
  std::string out = Trim(r.output);
  if (out.empty()) return zel::Errorf("systemctl %s failed: %v", what, r.error);
  return zel::Errorf("systemctl %s failed: %v: %s", what, r.error, out);
}

zel::Error NeedSystemd(const std::string& runDir, const std::string& action,
                       const std::string& name) {
  std::error_code ec;
  if (fs::is_directory(runDir, ec)) return {};
  return zel::Errorf("cannot %s service %s: systemd is not running on this system (no %s)", action,
                     name, runDir);
}

class SystemdHost : public IServiceHost {
 public:
  SystemdHost(ServiceConfig config, SystemdOptions options)
      : config_(std::move(config)), options_(std::move(options)) {
    if (!options_.runner) options_.runner = NewProcessRunner();
    unit_ = config_.name + ".service";
  }

  zel::Error Install() override {
    if (auto err = NeedSystemd(options_.systemdRunDir, "install", config_.name)) return err;
    fs::path file = UnitFile();
    std::error_code ec;
    if (fs::exists(file, ec)) return zel::Errorf("service %s already exists", config_.name);
    std::string exe = options_.executable;
    if (exe.empty()) {
      exe = fs::read_symlink("/proc/self/exe", ec).string();
      if (ec) return zel::Errorf("cannot find the executable's path: %s", ec.message());
    }
    if (exe.find_first_of("\r\n") != std::string::npos) {
      return zel::Errorf("executable path %q cannot be written to a unit file", exe);
    }
    fs::create_directories(options_.unitDir, ec);
    fs::path tmp = file;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << SystemdUnitText(config_, exe);
      out.close();
      if (!out) return zel::Errorf("write %s failed", tmp.string());
    }
    fs::permissions(tmp, fs::perms(0644), ec);
    fs::rename(tmp, file, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return zel::Errorf("create %s failed: %s", file.string(), ec.message());
    }
    zel::Error err = Systemctl(*options_.runner, {"daemon-reload"});
    if (!err) err = Systemctl(*options_.runner, {"enable", unit_});
    if (err) {
      // Leave nothing half-installed, so that a later install can try again.
      fs::remove(file, ec);
      Systemctl(*options_.runner, {"daemon-reload"});
    }
    return err;
  }

  zel::Error Uninstall() override {
    if (auto err = Installed("uninstall")) return err;
    if (auto err = Systemctl(*options_.runner, {"disable", unit_})) return err;
    std::error_code ec;
    if (!fs::remove(UnitFile(), ec) && ec) {
      return zel::Errorf("remove %s failed: %s", UnitFile().string(), ec.message());
    }
    return Systemctl(*options_.runner, {"daemon-reload"});
  }

  zel::Error Start() override {
    if (auto err = Installed("start")) return err;
    return Systemctl(*options_.runner, {"start", unit_});
  }

  zel::Error Stop() override {
    if (auto err = Installed("stop")) return err;
    return Systemctl(*options_.runner, {"stop", unit_});
  }

  zel::Error Run(IProgram& program) override {
    // Subscribed before Start so that a stop arriving during Start is kept.
    SignalSubscription stop({SIGTERM, SIGINT});
    if (auto err = program.Start()) return err;
    stop.Wait();
    return program.Stop();
  }

 private:
  fs::path UnitFile() const { return fs::path(options_.unitDir) / unit_; }

  zel::Error Installed(const std::string& action) {
    if (auto err = NeedSystemd(options_.systemdRunDir, action, config_.name)) return err;
    std::error_code ec;
    if (!fs::exists(UnitFile(), ec))
      return zel::Errorf("service %s is not installed", config_.name);
    return {};
  }

  ServiceConfig config_;
  SystemdOptions options_;
  std::string unit_;
};

class SystemdControl : public IServiceControl {
 public:
  explicit SystemdControl(SystemdControlOptions options) : options_(std::move(options)) {
    if (!options_.runner) options_.runner = NewProcessRunner(std::chrono::seconds(30));
  }

  zel::Error StartService(const std::string& name, const std::vector<std::string>&) override {
    if (auto err = Check("start", name)) return err;
    return Systemctl(*options_.runner, {"start", "--no-block", name + ".service"});
  }

  zel::Result<ServiceState> QueryService(const std::string& name) override {
    if (auto err = Check("query", name)) return err;
    CommandResult r = options_.runner->Run(
        {"systemctl", "show", "-p", "LoadState", "-p", "ActiveState", name + ".service"});
    if (r.error) {
      return zel::Errorf("systemctl show %s.service failed: %v: %s", name, r.error, Trim(r.output));
    }
    std::string load, active;
    size_t pos = 0;
    while (pos < r.output.size()) {
      size_t end = r.output.find('\n', pos);
      if (end == std::string::npos) end = r.output.size();
      std::string line = Trim(r.output.substr(pos, end - pos));
      if (line.rfind("LoadState=", 0) == 0) load = line.substr(10);
      if (line.rfind("ActiveState=", 0) == 0) active = line.substr(12);
      pos = end + 1;
    }
    if (load == "not-found" || load.empty()) {
      return zel::Errorf("the service %s does not exist as an installed service", name);
    }
    if (active == "active" || active == "reloading" || active == "refreshing") {
      return ServiceState::Running;
    }
    if (active == "activating") return ServiceState::StartPending;
    if (active == "deactivating") return ServiceState::StopPending;
    return ServiceState::Stopped;  // inactive, failed, maintenance
  }

  zel::Result<ServiceState> ControlService(const std::string& name,
                                           ServiceControl control) override {
    if (control == ServiceControl::Stop) {
      if (auto err = Check("stop", name)) return err;
      if (auto err = Systemctl(*options_.runner, {"stop", "--no-block", name + ".service"})) {
        return err;
      }
    } else if (control != ServiceControl::Interrogate) {
      return zel::Errorf("control %d is not supported by systemd", static_cast<uint32_t>(control));
    }
    return QueryService(name);
  }

 private:
  zel::Error Check(const std::string& action, const std::string& name) {
    if (!ValidUnitName(name)) return zel::Errorf("invalid service name %q", name);
    return NeedSystemd(options_.systemdRunDir, action, name);
  }

  SystemdControlOptions options_;
};

}  // namespace

std::string SystemdUnitText(const ServiceConfig& config, const std::string& executable) {
  std::string dir = fs::path(executable).parent_path().string();
  std::string text;
  text += "[Unit]\n";
  text += "Description=" +
          UnitValue(config.description.empty() ? config.displayName : config.description) + "\n";
  text += "X-DisplayName=" + UnitValue(config.displayName) + "\n";
  text += "After=network.target\n\n";
  text += "[Service]\n";
  text += "Type=simple\n";
  text += "ExecStart=" + QuotedUnitValue(executable) + "\n";
  if (!dir.empty()) text += "WorkingDirectory=" + UnitValue(dir) + "\n";
  if (!config.killMode.empty()) text += "KillMode=" + UnitValue(config.killMode) + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

zel::Result<std::unique_ptr<IServiceHost>> NewServiceHost(const ServiceConfig& config,
                                                          SystemdOptions options) {
  if (config.name.empty()) return zel::Error("service name is empty");
  if (!ValidUnitName(config.name)) return zel::Errorf("invalid service name %q", config.name);
  return std::unique_ptr<IServiceHost>(new SystemdHost(config, std::move(options)));
}

std::unique_ptr<IServiceControl> NewServiceControl(SystemdControlOptions options) {
  return std::make_unique<SystemdControl>(std::move(options));
}

zel::Error WaitServiceState(IServiceControl& control, const std::string& name, ServiceState wanted,
                            std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    zel::Result<ServiceState> state = control.QueryService(name);
    if (!state) return state.error();
    if (*state == wanted) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return zel::Errorf("timeout waiting for service to go to state=%d",
                         static_cast<uint32_t>(wanted));
    }
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace platform::service
