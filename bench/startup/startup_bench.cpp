// Start-up and idle of the real corvane.
//
// The program is staged as the end-to-end run stages it (shipped zel.toml
// with loopback addresses and free ports, the console simulator, a private
// network namespace and a hidden /sys/class/tty: it must run as root) and
// started once (the first start seeds the user database and the registry).
// For the runs after it, the serial component probes one port that opens but
// never answers (a pseudo-terminal of this program), as a PC port with
// nothing behind it does. Then it is started `runs` times more: each time from exec to the first
// answer of GET ~/version, polled every millisecond, and stopped with
// SIGTERM. The median goes against the goal of 100 ms.
//
// Last it runs idle for `idle` seconds after a settling pause: the CPU time
// it used (share of one core), its resident memory, and the wake-ups (context
// switches) per second of each thread that woke, against the goals < 1% of
// one core and < 25 MiB.
//
//   startup_bench [runs=10] [idle=10]
//   STARTUP_SMAPS=<file> also writes the idle process's /proc/<pid>/smaps there.
#include <stdlib.h>

#include <algorithm>
#include <iomanip>
#include <map>

#include <filesystem>
#include <fstream>
#include <string>

// The configuration the staging copies: the shipped one, with no serial port
// probed at the first start (the runs set their own ports).
inline std::string g_benchConfigDir;
inline const char* BenchConfigDir() { return g_benchConfigDir.c_str(); }

#include "harness.h"

namespace corvane_run {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadSample {
  std::string name;
  uint64_t cpuTicks = 0;
  uint64_t switches = 0;
};

// Every thread of `pid`: name, user+system ticks, context switches.
std::map<std::string, ThreadSample> Threads(pid_t pid) {
  std::map<std::string, ThreadSample> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    ThreadSample s;
    const std::string stat = Slurp(e.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    s.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    if (f.size() > 12) s.cpuTicks = std::stoull(f[11]) + std::stoull(f[12]);  // utime, stime
    std::istringstream status(Slurp(e.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.switches += std::stoull(line.substr(line.find(':') + 1));
      }
    }
    out[e.path().filename().string()] = s;
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

pid_t SpawnCorvane(const Staged& r) {
  return Spawn(r.dir, (r.dir / "corvane").string(),
               {"-port=" + std::to_string(r.httpPort), "-httpsPort=" + std::to_string(r.httpsPort)},
               "corvane", true, (r.dir / "bin").string());
}

// Milliseconds from the start to the first answer; negative when none came.
double TimeToFirstAnswer(Staged& r) {
  const std::string url = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + "/version";
  const auto start = Clock::now();
  r.corvane = SpawnCorvane(r);
  while (Clock::now() - start < 30s) {
    if (Get(url).status != 0) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (::waitpid(r.corvane, nullptr, WNOHANG) == r.corvane) {
      r.corvane = -1;
      return -1;
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

void Stop(Staged& r) {
  if (r.corvane > 0) ::kill(r.corvane, SIGTERM);
  if (WaitExit(r.corvane, 10s) < 0) Kill(r.corvane);
}

int Main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  // Without a network and a mount namespace of its own the staged corvane
  // would listen on the host and probe the host's serial ports.
  if (::geteuid() != 0) {
    std::cerr << "startup_bench: run as root (it needs namespaces of its own)" << std::endl;
    return 1;
  }
  g_benchConfigDir = (fs::temp_directory_path() / ("startupbench_config_" + std::to_string(::getpid()))).string();
  fs::remove_all(g_benchConfigDir);
  fs::copy(SHIPPED_CONFIG_DIR, g_benchConfigDir, fs::copy_options::recursive);
  const std::string shippedZel = Slurp(fs::path(g_benchConfigDir) / "zel.toml");
  Write(fs::path(g_benchConfigDir) / "zel.toml",
        SetInitParm(shippedZel, "hwcontroller.trellum.serial",
                    R"({"Name":"","BaudRate":115200,"Size":8,"StopBits":1,"ProbePorts":[]})"));
  Staged r;
  const bool privateNetwork = EnterPrivateNetwork();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StartAll(r, "startupbench");
  auto cleanup = [&] {
    Kill(r.corvane);
    if (r.sim > 0) ::kill(r.sim, SIGTERM);
    if (WaitExit(r.sim, 5s) < 0) Kill(r.sim);
    fs::remove_all(g_benchConfigDir);
  };
  if (!r.started) {
    std::cerr << "startup_bench: " << r.failure << "\n" << r.Logs() << std::endl;
    cleanup();
    return 1;
  }
  std::cout << "network: " << (privateNetwork ? "private namespace" : "host loopback")
            << "; serial ports: " << Slurp(r.dir / "tty-isolation.txt") << "\n";
  Stop(r);

  // A silent serial port: the pseudo-terminal's other side stays open and
  // never writes.
  const int silent = ::posix_openpt(O_RDWR | O_NOCTTY);
  const char* silentName = silent >= 0 && ::grantpt(silent) == 0 && ::unlockpt(silent) == 0
                               ? ::ptsname(silent)
                               : nullptr;
  if (silentName == nullptr) {
    std::cerr << "startup_bench: no pseudo-terminal for the silent port" << std::endl;
    cleanup();
    return 1;
  }
  const std::string port = silentName;
  const std::string zel = Slurp(r.dir / "config/zel.toml");
  auto probe = [&](const std::string& ports) {
    Write(r.dir / "config/zel.toml",
          SetInitParm(zel, "hwcontroller.trellum.serial",
                      R"({"Name":"","BaudRate":115200,"Size":8,"StopBits":1,"ProbePorts":[)" +
                          ports + "]}"));
  };
  // The runs of each set alternate, so that a change of the machine's load
  // falls on both.
  std::vector<double> times, baseline;
  for (int i = 0; i < 2 * runs; ++i) {
    const bool silentRun = i % 2 == 1;
    probe(silentRun ? "\"" + port + "\"" : "");
    const double ms = TimeToFirstAnswer(r);
    if (ms < 0) {
      std::cerr << "startup_bench: run " << i + 1 << " gave no answer\n" << r.Logs() << std::endl;
      cleanup();
      return 1;
    }
    (silentRun ? times : baseline).push_back(ms);
    Stop(r);
  }
  auto print = [](const char* what, const std::vector<double>& v) {
    std::cout << what;
    for (double t : v) std::cout << " " << std::fixed << std::setprecision(1) << t;
    std::cout << "\n";
  };
  print(("start-up to the first answer, serial probe of one silent port (" + port + ") (ms):").c_str(), times);
  print("baseline, no serial port probed (ms):", baseline);
  const double median = Median(times);
  const double base = Median(baseline);
  std::cout << "start-up median of " << runs << ": " << std::setprecision(1) << median
            << " ms; goal < 100 ms: " << std::setprecision(2) << median / 100.0
            << "x of the goal (" << (median < 100 ? "met" : "NOT met") << "); "
            << median / base << "x the baseline's " << std::setprecision(1) << base << " ms\n";

  const std::string probed = "serial[" + port + "]: BaudRate[115200]";
  if (Slurp(r.dir / "log/mcu.log").find(probed) == std::string::npos) {
    std::cerr << "startup_bench: the silent port was not probed\n" << r.Logs() << std::endl;
    cleanup();
    return 1;
  }

  // Idle: started, answered once, then left alone.
  if (TimeToFirstAnswer(r) < 0) {
    std::cerr << "startup_bench: the idle run gave no answer\n" << r.Logs() << std::endl;
    cleanup();
    return 1;
  }
  std::this_thread::sleep_for(3s);  // start-up work (the serial probe, first reads) ends
  const auto before = Threads(r.corvane);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const auto after = Threads(r.corvane);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  uint64_t ticks = 0, switches = 0;
  std::vector<std::pair<double, std::string>> wakers;
  for (const auto& [tid, a] : after) {
    const auto b = before.find(tid);
    const ThreadSample zero;
    const ThreadSample& s = b == before.end() ? zero : b->second;
    ticks += a.cpuTicks - s.cpuTicks;
    switches += a.switches - s.switches;
    const double rate = static_cast<double>(a.switches - s.switches) / seconds;
    // Where it sleeps: the kernel's wait channel and the system call it is in.
    const fs::path task = "/proc/" + std::to_string(r.corvane) + "/task/" + tid;
    std::string call = Slurp(task / "syscall");
    call = call.substr(0, call.find(' '));
    if (rate > 0) {
      wakers.emplace_back(rate, a.name + " (" + tid + ", " + Slurp(task / "wchan") + ", syscall " +
                                    call + ")");
    }
  }
  std::sort(wakers.rbegin(), wakers.rend());
  const double cpu = 100.0 * static_cast<double>(ticks) / tick / seconds;
  const std::string rssText = ProcStatus(r.corvane, "VmRSS");
  const double rssMiB = std::atof(rssText.c_str()) / 1024.0;
  std::cout << std::setprecision(2) << "idle " << seconds << " s: CPU " << cpu
            << "% of one core (goal < 1%: " << cpu / 1.0 << "x of the goal, "
            << (cpu < 1 ? "met" : "NOT met") << "); RSS " << rssMiB << " MiB (goal < 25 MiB: "
            << rssMiB / 25.0 << "x of the goal, " << (rssMiB < 25 ? "met" : "NOT met") << "); "
            << after.size() << " threads, " << static_cast<double>(switches) / seconds
            << " wake-ups/s\n";
  for (const auto& [rate, name] : wakers) {
    std::cout << "  " << std::setw(8) << rate << " wake-ups/s  " << name << "\n";
  }
  // STARTUP_SMAPS=<file> keeps the idle process's memory map, to see where the RSS lies.
  if (const char* keep = std::getenv("STARTUP_SMAPS"); keep && *keep) {
    std::ofstream(keep) << Slurp("/proc/" + std::to_string(r.corvane) + "/smaps");
  }
  cleanup();
  ::close(silent);
  fs::remove_all(r.dir);
  curl_global_cleanup();
  return 0;
}

}  // namespace
}  // namespace corvane_run

int main(int argc, char** argv) { return corvane_run::Main(argc, argv); }
