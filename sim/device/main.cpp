// device_sim: one simulated managed device until interrupted.
//   device_sim --ip 127.0.0.9 --sn SN9 --model 4097 [--https CERT KEY] [--no-http]
//              [--http-port N] [--https-port N] [--no-ping] [--token T]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/device/device.h"

int main(int argc, char** argv) {
  sim::device::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "device_sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--ip") o.ip = next();
    else if (a == "--sn") o.sn = next();
    else if (a == "--model") o.modelId = std::stoll(next());
    else if (a == "--name") o.deviceName = next();
    else if (a == "--token") o.token = next();
    else if (a == "--http-port") o.httpPort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--https-port") o.httpsPort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--no-http") o.http = false;
    else if (a == "--no-ping") o.ping = false;
    else if (a == "--https") {
      o.https = true;
      o.certFile = next();
      o.keyFile = next();
    } else {
      std::fprintf(stderr, "device_sim: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  auto dev = sim::device::Device::Start(o);
  if (!dev.ok()) {
    std::fprintf(stderr, "%s\n", dev.error().Text().c_str());
    return 1;
  }
  std::printf("%s\n", (*dev)->Description().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  (*dev)->Stop();
  return 0;
}
