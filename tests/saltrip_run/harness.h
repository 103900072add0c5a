// What the end-to-end runs of the daemon share: the staged daemon beside a
// stand-in systemctl, the process list by name, the stand-in's unit pid,
// and the clean-up of every process a run started. Include after
// tests/corvane_run/harness.h.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace saltrip_run {

namespace fs = std::filesystem;

// Whether the executable of `pid` lies below `dir`.
inline bool ExeBelow(uint32_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  return !ec && exe.rfind(dir.string() + "/", 0) == 0;
}

// The processes named `name` whose executable lies below `root`: this run's
// own, never a process of the same name that a run beside it started (the
// test suites run in parallel, and on one machine with others).
inline std::vector<uint32_t> PidsOf(const std::string& name, const fs::path& root) {
  std::vector<uint32_t> out;
  auto list = platform::process::ReadProcesses("/proc");
  if (!list.ok()) return out;
  for (const auto& p : *list) {
    if (p.Name == name && p.ProcessID != 0 && ExeBelow(p.ProcessID, root)) out.push_back(p.ProcessID);
  }
  return out;
}

// The client's executable name for this run: the daemon stops the client by
// its name, on the whole machine, so every run's client has a name of its
// own (the pid of the test) and no run's stop ends another run's client.
inline std::string ClientName() { return "tessil" + std::to_string(::getpid()); }

// The pid the stand-in systemctl noted for corvane's unit.
inline pid_t UnitPid(const fs::path& units) {
  std::ifstream in(units / "Corvane.service.pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

inline bool Alive(pid_t pid) {
  const std::string stat = corvane_run::Slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Kills every process whose executable lies below one of `dirs` (what the
// run started, however deep), whatever happens in the test.
struct KillBelow {
  std::vector<fs::path> dirs;
  ~KillBelow() {
    auto list = platform::process::ReadProcesses("/proc");
    if (!list.ok()) return;
    for (const auto& p : *list) {
      for (const auto& d : dirs) {
        if (ExeBelow(p.ProcessID, d)) ::kill(static_cast<pid_t>(p.ProcessID), SIGKILL);
      }
    }
  }
};

inline void CopyExe(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The staged daemon of a run below `root`: the daemon in root/saltrip with
// the shipped configuration, the stand-in systemctl in root/bin keeping its
// units in root/units, and corvane's unit, which runs the staged `corvane`
// on its ports from its directory.
struct DaemonStage {
  fs::path root, units, fakeBin, daemon, runDir;

  DaemonStage(const fs::path& r, const corvane_run::Staged& corvane)
      : root(r), units(r / "units"), fakeBin(r / "bin"), daemon(r / "saltrip"), runDir(r / "run-systemd") {
    for (const auto& d : {units, fakeBin, daemon, runDir}) fs::create_directories(d);
    CopyExe(FAKE_SYSTEMCTL_BINARY, fakeBin / "systemctl");
    CopyExe(SALTRIP_BINARY, daemon / "saltrip");
    fs::copy(SALTRIP_CONFIG_DIR, daemon / "config", fs::copy_options::recursive);
    corvane_run::Write(units / "Corvane.service",
                       "ExecStart=" + (corvane.dir / "corvane").string() + " -port=" +
                           std::to_string(corvane.httpPort) + " -httpsPort=" + std::to_string(corvane.httpsPort) +
                           "\nWorkingDirectory=" + corvane.dir.string() + "\nPathFirst=" +
                           (corvane.dir / "bin").string() + "\nHideTty=yes\n");
    // The link trusts the staged corvane's certificate.
    std::string zel = corvane_run::Slurp(daemon / "config/zel.toml");
    zel = corvane_run::SetInitParm(
        zel, "protocolhandler.websocket.websocket",
        "{\"handShakeTimeout\":5,\"certFile\":\"" + (corvane.dir / "config/common/server.crt").string() + "\"}");
    corvane_run::Write(daemon / "config/zel.toml", zel);
  }

  // runtime.toml: the monitor every second, the two peers' addresses, the
  // registry's base directory root/tessil, then `entries` ([[Services.Service]]
  // tables).
  void Runtime(uint16_t corvaneHttpsPort, uint16_t mirelkPort, const std::string& entries) const {
    fs::create_directories(root / "tessil");
    corvane_run::Write(daemon / "config/runtime.toml",
                       "[Server]\nTimer = 1\nCorvane = \"127.0.0.1:" + std::to_string(corvaneHttpsPort) +
                           "/tessil/v1/corvane/ws\"\nMirelk = \"127.0.0.1:" + std::to_string(mirelkPort) +
                           "/tessil/v1/mirelk/ws\"\nServerStartInterval = 200\n"
                           "[Services]\nRegistryKey = \"InstallDir\"\n"
                           "RegistryPath = \"SOFTWARE\\\\Trellum\\\\Tessil\"\n" +
                           entries);
    corvane_run::Write(daemon / "config/registry_seed.reg",
                       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trellum\\Tessil]\n"
                       "\"InstallDir\"=\"" +
                           (root / "tessil").string() + "\"\n");
  }

  // The environment the daemon runs with: the stand-in's units, a systemd
  // run directory (so corvane's service can be queried), the session user.
  void Environment(const std::string& sessionUser) const {
    ::setenv("FAKE_SYSTEMCTL_DIR", units.c_str(), 1);
    ::setenv("TRELLUM_SYSTEMD_RUN_DIR", runDir.c_str(), 1);
    ::setenv("TRELLUM_SESSION_USER", sessionUser.c_str(), 1);
  }
};

// The daemon's output `out` shows its ordered stop: the agent, corvane's
// service, the client, and corvane's stop did not fail.
inline void ExpectOrderedStop(const std::string& out, const std::string& logs) {
  const auto kvm = out.find("stop kvm"), cv = out.find("stop corvane"), ts = out.find("stop tessil");
  ASSERT_NE(kvm, std::string::npos) << logs;
  ASSERT_NE(cv, std::string::npos) << logs;
  ASSERT_NE(ts, std::string::npos) << logs;
  EXPECT_LT(kvm, cv);
  EXPECT_LT(cv, ts);
  EXPECT_EQ(out.find("stop corvane service failed"), std::string::npos) << logs;
}

}  // namespace saltrip_run
