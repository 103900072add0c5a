// The frame of a load target that run_wrk.sh scripts start: "--seconds N"
// (never outlives a forgotten run), the stop signals blocked before any
// thread starts, and the web server's request lines sent to a file of their
// own, as on the console.
#pragma once

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace bench {

class WrkTarget {
 public:
  // False (usage printed) for an unknown argument.
  bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
        seconds_ = std::strtol(argv[++i], nullptr, 10);
      } else {
        std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
        return false;
      }
    }
    sigemptyset(&stop_);
    sigaddset(&stop_, SIGINT);
    sigaddset(&stop_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_, nullptr);
    return true;
  }
  // Waits for SIGINT, SIGTERM or the end of the seconds.
  void Serve() {
    timespec limit{seconds_, 0};
    (void)sigtimedwait(&stop_, nullptr, &limit);
  }
  // The logging part of zel.toml: request lines to <dir>/timing.log.
  static std::string LoggingToml(const std::string& dir) {
    return "[[appender]]\nname = \"timing\"\ntype = \"file\"\npath = \"" + dir +
           "/timing.log\"\npattern = \"%v\"\n[[logger]]\nname = "
           "\"go.corvane.protocolhandler.http.httpmiddleware.timing\"\nlevel = \"info\"\n"
           "appenders = [\"timing\"]\n";
  }

 private:
  long seconds_ = 600;
  sigset_t stop_{};
};

}  // namespace bench
