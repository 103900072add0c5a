// mediaserver_sim: a simulated Quorin media server for the console's tests
// and the run command.
//
//   mediaserver_sim [-bind 127.0.0.1] [-port 0] [-ip <address it reports>]
//                   [-name QuorinSim] [-host quorin-sim] [-programs 3]
//
// Prints "mediaserver listening <ip>:<port>" and serves until SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/mediaserver/mediaserver.h"

int main(int argc, char** argv) {
  sim::mediaserver::Options o;
  int programs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    while (!k.empty() && k.front() == '-') k.erase(0, 1);
    const std::string v = argv[i + 1];
    if (k == "bind") {
      o.bindIP = v;
    } else if (k == "port") {
      o.port = static_cast<uint16_t>(std::atoi(v.c_str()));
    } else if (k == "name") {
      o.softName = v;
    } else if (k == "ip") {
      o.ip = v;
    } else if (k == "host") {
      o.hostName = v;
    } else if (k == "programs") {
      programs = std::atoi(v.c_str());
    } else {
      std::fprintf(stderr, "unknown option -%s\n", k.c_str());
      return 2;
    }
  }
  for (int i = 1; i <= programs; ++i) {
    o.programs.push_back({static_cast<uint32_t>(i), "Program " + std::to_string(i), 1});
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  auto server = sim::mediaserver::MediaServer::Start(o);
  if (!server) {
    std::fprintf(stderr, "mediaserver: %s\n", server.error().Text().c_str());
    return 1;
  }
  std::printf("mediaserver listening %s:%u\n", o.bindIP.c_str(), (*server)->Port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  (*server)->Stop();
  return 0;
}
