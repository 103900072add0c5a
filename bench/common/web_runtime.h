// The runtime of a load target with the web server: a temporary working
// directory holding the certificate pair, ports chosen by the system, and
// the runtime started from the target's objects, its request lines in a file
// of their own (WrkTarget::LoggingToml).
#pragma once

#include <cstdio>
#include <string>

#include "bench/common/wrk_target.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"

namespace bench {

class WebRuntime {
 public:
  // `objects` makes the [[objects.object]] entries for the working
  // directory. False (the reason printed) when the runtime did not start.
  template <class Objects>
  bool Start(Objects objects) {
    namespace t = corvane::protocolhandler::http::testing;
    t::EnterWorkDir(dir_);
    t::SetWebEnv(dir_.path() + "/web");
    if (zel::Error err = runtime_.Start(dir_, objects(dir_.path()), WrkTarget::LoggingToml(dir_.path()))) {
      std::fprintf(stderr, "runtime: %s\n", err.Text().c_str());
      return false;
    }
    return true;
  }
  void Stop() { runtime_.Stop(); }

 private:
  corvane::protocolhandler::http::testing::TempDir dir_;
  corvane::protocolhandler::http::testing::Runtime runtime_;
};

}  // namespace bench
