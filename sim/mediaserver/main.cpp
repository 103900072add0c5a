// mediaserver_sim: a simulated Quorin media server for the console's tests
// and the run command.
//
//   mediaserver_sim [-bind 127.0.0.1] [-port 0] [-ip <address it reports>]
//                   [-name QuorinSim] [-host quorin-sim] [-programs 3]
//                   [-control <ip>:<port>]
//
// Prints "mediaserver listening <ip>:<port>" and serves until SIGINT/SIGTERM.
// With -control it also reads one command per datagram on that UDP address
// and answers each in kind (MediaServer::Execute: offline, update, delete,
// programs, silence, state), and prints "mediaserver control <ip>:<port>":
//
//   echo "silence on" | socat - UDP:127.0.0.1:9200
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/mediaserver/mediaserver.h"

int main(int argc, char** argv) {
  sim::mediaserver::Options o;
  int programs = 3;
  std::string control;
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
    } else if (k == "control") {
      control = v;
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
  int controlFd = -1;
  if (!control.empty()) {
    const auto colon = control.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, control.substr(0, colon).c_str(), &a.sin_addr) != 1) {
      std::fprintf(stderr, "mediaserver: -control wants ip:port\n");
      return 2;
    }
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(control.c_str() + colon + 1)));
    controlFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof a;
    if (controlFd < 0 || ::bind(controlFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(controlFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::fprintf(stderr, "mediaserver: cannot open the control port %s\n", control.c_str());
      return 1;
    }
    control = control.substr(0, colon) + ":" + std::to_string(ntohs(a.sin_port));
  }
  std::printf("mediaserver listening %s:%u\n", o.bindIP.c_str(), (*server)->Port());
  if (controlFd >= 0) std::printf("mediaserver control %s\n", control.c_str());
  std::fflush(stdout);
  bool done = false;
  std::thread controlThread;
  if (controlFd >= 0) {
    controlThread = std::thread([&] {
      char buf[2048];
      while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) {
        pollfd p{controlFd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(controlFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        std::string line(buf, static_cast<size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::string answer = (*server)->Execute(line) + "\n";
        ::sendto(controlFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 len);
      }
    });
  }
  int sig = 0;
  sigwait(&set, &sig);
  __atomic_store_n(&done, true, __ATOMIC_RELEASE);
  if (controlThread.joinable()) controlThread.join();
  if (controlFd >= 0) ::close(controlFd);
  (*server)->Stop();
  return 0;
}
