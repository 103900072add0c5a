// Simulated media servers in a network namespace of their own, linked to
// the test's network by a veth pair (10.214.0.1 here, 10.214.0.2 there), so
// that corvane's broadcast probe reaches them. Needs root; ok() says whether
// the namespace and the pair were made.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace corvane_run {

inline int RunQuiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

class MediaNet {
  static constexpr const char* kIP = "/usr/sbin/ip";

 public:
  MediaNet() {
    const std::string id = std::to_string(::getpid() % 100000);
    ns_ = "cvmedia" + id;
    a_ = "cma" + id;
    b_ = "cmb" + id;
    if (RunQuiet(std::string(kIP) + " netns add " + ns_) != 0) return;
    made_ = true;
    ok_ = RunQuiet(std::string(kIP) + " link add " + a_ + " type veth peer name " + b_ + " netns " + ns_) == 0 &&
          RunQuiet(std::string(kIP) + " addr add 10.214.0.1/24 dev " + a_) == 0 &&
          RunQuiet(std::string(kIP) + " link set " + a_ + " up") == 0 &&
          RunQuiet(std::string(kIP) + " -n " + ns_ + " addr add 10.214.0.2/24 dev " + b_) == 0 &&
          RunQuiet(std::string(kIP) + " -n " + ns_ + " link set " + b_ + " up") == 0 &&
          RunQuiet(std::string(kIP) + " -n " + ns_ + " link set lo up") == 0;
  }
  ~MediaNet() {
    for (auto& p : pids_) {
      ::kill(p, SIGTERM);
      if (WaitExit(p, 3s) < 0) Kill(p);
    }
    if (made_) {
      RunQuiet(std::string(kIP) + " link del " + a_);
      RunQuiet(std::string(kIP) + " netns del " + ns_);
    }
  }
  bool ok() const { return ok_; }

  // Starts a server with `programs` programs; its media port and control
  // port, 0 when it did not start.
  std::pair<uint16_t, uint16_t> Start(const fs::path& dir, int programs) {
    const std::string name = "mediaserver" + std::to_string(pids_.size());
    pids_.push_back(Spawn(dir, kIP,
                          {"netns", "exec", ns_, MEDIASERVER_SIM_BINARY, "-bind", "0.0.0.0",
                           "-programs", std::to_string(programs), "-control", "10.214.0.2:0"},
                          name, false));
    const fs::path out = dir / (name + ".stdout.txt");
    if (!WaitFor({out}, "mediaserver control", 10s, pids_.back())) return {0, 0};
    int port = 0, control = 0;
    std::sscanf(Slurp(out).c_str(), "mediaserver listening 0.0.0.0:%d\nmediaserver control 10.214.0.2:%d",
                &port, &control);
    return {static_cast<uint16_t>(port), static_cast<uint16_t>(control)};
  }

 private:
  std::string ns_, a_, b_;
  bool made_ = false, ok_ = false;
  std::vector<pid_t> pids_;
};

// A staged zel.toml whose UDP component probes `ports` (a comma-separated
// list) for media servers.
inline std::string WithProbePorts(std::string zel, const std::string& ports) {
  const std::string from = "\"boardCastPorts\":[]";
  const auto at = zel.find(from);
  if (at != std::string::npos) zel.replace(at, from.size(), "\"boardCastPorts\":[" + ports + "]");
  return zel;
}

// The servers of list-detail by port.
inline std::map<int64_t, zel::json::Value> ServersByPort(const std::string& base, const std::string& query = "") {
  std::map<int64_t, zel::json::Value> out;
  auto e = ParseEnvelope(Get(base + "/media/list-detail" + query));
  for (const auto& s : e.data()["list"].AsArray()) out[s["port"].AsInt()] = s;
  return out;
}

}  // namespace corvane_run
