// Network namespaces for tests: made with "ip netns add", removed at the end.
//
//   platform::net::testing::Netns ns;
//   if (!ns.ok()) GTEST_SKIP() << ns.why();
//   ns.Ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"});
//   ns.Run([&] { ... code here, and threads it starts, see only the namespace ... });
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/command.h"

namespace platform::net::testing {

class Netns {
 public:
  Netns() {
    static std::atomic<int> counter{0};
    name_ = "plat-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    auto r = platform::service::RunCommand({"ip", "netns", "add", name_});
    if (r.error) {
      why_ = "cannot create a network namespace: " + r.error.Text() + ": " + r.output;
      name_.clear();
      return;
    }
    Ip({"link", "set", "lo", "up"});
  }
  ~Netns() {
    if (!name_.empty()) platform::service::RunCommand({"ip", "netns", "del", name_});
  }
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }

  // Runs "ip -n <ns> <args...>"; its error text (with output), empty on success.
  std::string Ip(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::service::RunCommand(argv);
    return r.error ? r.error.Text() + ": " + r.output : std::string();
  }
  // Runs a command inside the namespace.
  std::string Exec(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ip", "netns", "exec", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::service::RunCommand(argv);
    return r.error ? r.error.Text() + ": " + r.output : std::string();
  }

  // Runs `fn` on a thread that joined the namespace; threads it starts
  // inherit the namespace. False when the namespace could not be joined.
  bool Run(const std::function<void()>& fn) {
    bool joined = false;
    std::thread t([&] {
      int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      joined = ::setns(fd, CLONE_NEWNET) == 0;
      ::close(fd);
      if (joined) fn();
    });
    t.join();
    return joined;
  }

 private:
  std::string name_;
  std::string why_;
};

}  // namespace platform::net::testing
