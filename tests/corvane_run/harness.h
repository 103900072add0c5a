// The harness of the end-to-end run: it starts the real corvane with every
// shipped component against the console simulator, from a temporary
// installation directory, and talks to its web endpoints the way a client
// does. The suite CorvaneRun shares one started program (g_run); a test that
// needs a program of its own (one it stops, say) stages another with StartAll.
//
// The staged zel.toml keeps the program on loopback: the console link uses
// free ports towards the simulator's addresses 127.0.0.2/127.0.0.3, device
// discovery answers on 127.0.0.1, and no broadcast ports are set. When the
// test may (root), the whole run happens in a network namespace of its own
// with only the loopback interface, and corvane sees an empty /sys/class/tty
// in a mount namespace of its own, so its serial component probes no port of
// the host. That namespace shows two made-up ports without device nodes, so
// the upgrade's check for the serial link to the main MCU passes while no
// real port is opened.
//
// Nothing of the host changes: the console's date and time go to a stand-in
// "timedatectl" first on corvane's PATH, a power-off or reboot to stand-in
// "systemctl" and "shutdown" commands, the upgrade's decryption and
// flashing tools are stand-in scripts below the staged directory, and the
// file browser's root is a directory of the staged one.
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/testing/package.h"
#include "ws_client.h"
#include "../support/netns.h"
#include "zel/json.h"

namespace corvane_run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace uniform = corvane::protocol::uniform;
namespace model = corvane::protocol::model;
using corvane::protocol::binary::Bytes;
namespace pkg = corvane::servicehandler::trellum::upgrade::testing;

constexpr const char* kStartLine = "LOG_CORVANE_START: Version V0.0.1__";
constexpr const char* kBase = "/tessil/v1/corvane";

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A port the OS has just handed out on `host` (and, for UDP, also free on the
// other given hosts): bound to port 0, read back, closed.
inline uint16_t FreePort(int type, const std::vector<std::string>& hosts = {"127.0.0.1"}) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    uint16_t port = 0;
    bool ok = true;
    std::vector<int> fds;
    for (const auto& host : hosts) {
      const int fd = ::socket(AF_INET, type, 0);
      if (fd < 0) return 0;
      fds.push_back(fd);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ok = false;
        break;
      }
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
    for (int fd : fds) ::close(fd);
    if (ok && port != 0) return port;
  }
  return 0;
}

using test_support::EnterPrivateNetwork;

// A network namespace of the test's own whose default route is the loopback
// interface, so that broadcasts (the device search) reach the simulated
// peers on loopback addresses and nothing else; libcurl is set up for the
// test meanwhile. ok() is false when the namespace cannot be made.
class SearchNetwork {
 public:
  SearchNetwork() {
    if (!EnterPrivateNetwork()) return;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_ = true;
    ok_ = std::system("ip route add default dev lo >/dev/null 2>&1") == 0;
  }
  ~SearchNetwork() {
    if (curl_) curl_global_cleanup();
  }
  SearchNetwork(const SearchNetwork&) = delete;
  SearchNetwork& operator=(const SearchNetwork&) = delete;
  bool ok() const { return ok_; }

 private:
  bool curl_ = false, ok_ = false;
};

// The value of one "Key:  value" line of /proc/<pid>/status.
inline std::string ProcStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) {
      const auto at = line.find_first_not_of(" \t", key.size() + 1);
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "";
}

// Replaces the initParm of the object `objectName` in a zel.toml text.
inline std::string SetInitParm(const std::string& zel, const std::string& objectName,
                        const std::string& initParm) {
  const std::string key = "objectName = \"" + objectName + "\"";
  const auto at = zel.find(key);
  if (at == std::string::npos) return zel;
  const auto parm = zel.find("initParm = ", at);
  const auto end = zel.find('\n', parm);
  if (parm == std::string::npos || end == std::string::npos) return zel;
  return zel.substr(0, parm) + "initParm = '" + initParm + "'" + zel.substr(end);
}

struct HttpReply {
  long status = 0;
  std::string body;
  std::string error;  // curl's text when the request failed
};

inline size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request without certificate checks (the console's certificate is its
// own); a body goes as JSON.
inline HttpReply Request(const std::string& method, const std::string& url, const std::string& body = "") {
  HttpReply r;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    r.error = "curl_easy_init failed";
    return r;
  }
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) r.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

inline HttpReply Get(const std::string& url) { return Request("GET", url); }

// `text` as one query value.
inline std::string Escape(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// One command to the simulator's control port, its answer (empty when none
// came within two seconds).
inline std::string SimControl(uint16_t port, const std::string& command,
                              const std::string& host = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return "";
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  char buf[2048];
  ssize_t n = -1;
  if (::sendto(fd, command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
      static_cast<ssize_t>(command.size())) {
    n = ::recv(fd, buf, sizeof buf, 0);
  }
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Names of serial ports that no /dev holds.
constexpr const char* kMadeUpPorts[] = {"corvane-test-port0", "corvane-test-port1"};

// Starts `exe` with `args` in `cwd`, its output in files of `cwd`. With
// `hideTty` the child first gets a mount namespace whose /sys/class/tty holds
// only the made-up ports; what became of that is written to
// <cwd>/tty-isolation.txt. `pathFirst` goes before the inherited PATH.
inline pid_t Spawn(const fs::path& cwd, const std::string& exe, const std::vector<std::string>& args,
            const std::string& outName, bool hideTty, const std::string& pathFirst = "") {
  std::fflush(nullptr);  // the child must not repeat buffered test output
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (hideTty) {
    bool hidden = ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  ::mount("tmpfs", "/sys/class/tty", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                          "size=16k,mode=755") == 0;
    const std::string why = hidden ? "" : strerror(errno);
    std::error_code ec;
    for (const char* port : kMadeUpPorts) {
      if (hidden) hidden = fs::create_directories(fs::path("/sys/class/tty") / port / "device", ec);
    }
    Write(cwd / "tty-isolation.txt", hidden ? "hidden" : "visible: " + why + ec.message());
  }
  if (!pathFirst.empty()) {
    const char* old = std::getenv("PATH");
    const std::string path = pathFirst + ":" + (old ? old : "/usr/bin:/bin");
    ::setenv("PATH", path.c_str(), 1);
  }
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  const std::string out = (cwd / (outName + ".stdout.txt")).string();
  const std::string err = (cwd / (outName + ".stderr.txt")).string();
  (void)!::freopen("/dev/null", "r", stdin);
  (void)!::freopen(out.c_str(), "w", stdout);
  (void)!::freopen(err.c_str(), "w", stderr);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

// The exit status, or -1 when the process did not end in time.
inline int WaitExit(pid_t& pid, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (pid > 0 && std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

inline void Kill(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// The program and the simulator, started once for the whole suite.
struct Staged {
  fs::path dir;
  bool privateNetwork = false;
  bool systemService = false;  // "servicehandler.trellum.system" is configured
  uint16_t httpPort = 0, httpsPort = 0, listenPort = 0, sendPort = 0;
  uint16_t simControlPort = 0;  // console_sim's control interface
  std::vector<std::string> simArgs;  // further options of console_sim ("--no-timecode")
  pid_t sim = -1;
  pid_t corvane = -1;
  bool started = false;
  std::string failure;  // why the start failed
  std::string rss;
  // Changes the staged zel.toml of this run further (a test's own settings),
  // and the staged directory just before corvane starts.
  std::function<std::string(std::string)> editZel;
  std::function<void(const fs::path& dir)> prepare;

  std::string Logs() const {
    return "--- corvane stdout ---\n" + Slurp(dir / "corvane.stdout.txt") +
           "\n--- corvane stderr ---\n" + Slurp(dir / "corvane.stderr.txt") +
           "\n--- console_sim ---\n" + Slurp(dir / "console_sim.stdout.txt") +
           Slurp(dir / "console_sim.stderr.txt");
  }
};

// The frames of one WebSocket client, decoded, kept in arrival order.
struct Frames {
  std::unique_ptr<zeltest::WsClient> c;
  std::vector<model::DataChangeWarp> got;
  void Drain(std::chrono::milliseconds wait = 50ms) {
    for (;;) {
      auto m = c->Read(wait);
      if (!m.ok()) return;
      Bytes b(m->begin(), m->end());
      auto f = uniform::Decode(b);
      if (f.ok() && f->Tag != 0) got.push_back(*f);
    }
  }
  // Frames of `tag` (and serial number, when given) seen so far.
  std::vector<model::DataChangeWarp> Of(uint32_t tag, const std::string& sn = {}) {
    Drain();
    std::vector<model::DataChangeWarp> out;
    for (const auto& f : got) {
      if (f.Tag == tag && (sn.empty() || f.SN == sn)) out.push_back(f);
    }
    return out;
  }
};

inline Staged* g_run = nullptr;

inline bool WaitFor(const std::vector<fs::path>& files, const std::string& text,
             std::chrono::milliseconds timeout, pid_t watched) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& f : files) {
      if (Slurp(f).find(text) != std::string::npos) return true;
    }
    if (watched > 0 && ::waitpid(watched, nullptr, WNOHANG) == watched) return false;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The file browser's root in the staged directory.
inline fs::path FilesRoot(const Staged& r) { return r.dir / "files"; }

// The staged zel.toml: loopback-only addresses and fresh ports; the file
// browser may act in FilesRoot only (besides data disks).
inline std::string StagedZel(std::string zel, const Staged& r, uint16_t quorinPort,
                      uint16_t discoveryPort) {
  zel = SetInitParm(
      zel, "servicehandler.trellum.system",
      "{\"cpuPercentInterval\": 500, \"fileRoots\": [\"" + FilesRoot(r).string() + "\"]}");
  zel = SetInitParm(zel, "hwcontroller.trellum.udp",
                    "{\"listenPort\":" + std::to_string(r.listenPort) +
                        ",\"sendPort\":" + std::to_string(r.sendPort) +
                        ",\"fpgaIP\":\"127.0.0.2\",\"mcuIP\":\"127.0.0.3\","
                        "\"localIP\":\"127.0.0.1\",\"quorinPort\":" +
                        std::to_string(quorinPort) +
                        ",\"boardCastPorts\":[],\"enableUnitTest\":false}");
  return SetInitParm(zel, "servicehandler.trellum.devicediscovery",
                     "{\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(discoveryPort) + "}");
}

// Stages and starts the simulator and corvane in <tmp>/corvane_<name>_<pid>;
// `edit` may change the staged zel.toml further.
inline void StartAll(Staged& r, const std::string& name = "run") {
  r.dir = fs::temp_directory_path() / ("corvane_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(r.dir);
  fs::create_directories(r.dir / "db");
  fs::copy_file(CORVANE_BINARY, r.dir / "corvane");
  fs::permissions(r.dir / "corvane", fs::perms::owner_all);
  fs::copy(CORVANE_CONFIG_DIR, r.dir / "config", fs::copy_options::recursive);
  fs::copy(CORVANE_DB_UPGRADE_DIR, r.dir / "db/upgrade", fs::copy_options::recursive);

  r.httpPort = FreePort(SOCK_STREAM);
  r.httpsPort = FreePort(SOCK_STREAM);
  r.listenPort = FreePort(SOCK_DGRAM);
  r.sendPort = FreePort(SOCK_DGRAM, {"127.0.0.2", "127.0.0.3"});
  const uint16_t quorinPort = FreePort(SOCK_DGRAM);
  const uint16_t discoveryPort = FreePort(SOCK_DGRAM);
  if (!r.httpPort || !r.httpsPort || !r.listenPort || !r.sendPort || !quorinPort ||
      !discoveryPort) {
    r.failure = "no free ports";
    return;
  }
  std::string zel = StagedZel(Slurp(r.dir / "config/zel.toml"), r, quorinPort, discoveryPort);
  if (r.editZel) zel = r.editZel(zel);
  if (zel.find("\"listenPort\":" + std::to_string(r.listenPort)) == std::string::npos ||
      zel.find("\"port\":" + std::to_string(discoveryPort)) == std::string::npos) {
    r.failure = "the shipped zel.toml lacks the UDP or the discovery object";
    return;
  }
  r.systemService = zel.find("objectName = \"servicehandler.trellum.system\"") != std::string::npos;
  Write(r.dir / "config/zel.toml", zel);

  // The HTTPS listener's certificate pair, as a console ships its own.
  fs::create_directories(r.dir / "config/common");
  const std::string openssl =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (r.dir / "config/common/server.key").string() + "' -out '" +
      (r.dir / "config/common/server.crt").string() + "' >/dev/null 2>&1";
  if (std::system(openssl.c_str()) != 0) {
    r.failure = "openssl could not make the certificate pair";
    return;
  }
  fs::permissions(r.dir / "config/common/server.key",
                  fs::perms::owner_read | fs::perms::owner_write);

  // What the console PC would change stays in the staged directory: the
  // clock commands go to a stand-in that notes them, the upgrade's tools are
  // scripts where corvane looks for them (below its working directory).
  pkg::WriteScript(r.dir / "bin/timedatectl", "echo \"$*\" >> '" +
                                                  (r.dir / "timedatectl.calls").string() +
                                                  "'\n"
                                                  "if [ \"$1\" = show ]; then echo UTC; fi\n");
  // A power request ends in a reboot or power-off of the machine: stand-ins
  // note the commands instead.
  for (const std::string tool : {"systemctl", "shutdown"}) {
    pkg::WriteScript(r.dir / "bin" / tool,
                     "echo \"" + tool + " $*\" >> '" + (r.dir / "power.calls").string() + "'\n");
  }
  pkg::WriteScript(r.dir / "tool/encrypt.exe", pkg::kDecryptScript);
  pkg::WriteScript(r.dir / "tool/isp.exe", "cp \"$1\" ./flashed.bin\n");
  fs::create_directories(FilesRoot(r));

  r.simControlPort = FreePort(SOCK_DGRAM);
  if (!r.simControlPort) {
    r.failure = "no free port for the simulator's control interface";
    return;
  }
  std::vector<std::string> simArgs = {
      "--fpga", "127.0.0.2", "--mcu", "127.0.0.3", "--port", std::to_string(r.sendPort),
      "--program", "127.0.0.1:" + std::to_string(r.listenPort), "--control",
      "127.0.0.1:" + std::to_string(r.simControlPort)};
  simArgs.insert(simArgs.end(), r.simArgs.begin(), r.simArgs.end());
  r.sim = Spawn(r.dir, CONSOLE_SIM_BINARY, simArgs, "console_sim", false);
  if (!WaitFor({r.dir / "console_sim.stdout.txt"}, "console_sim: FPGA", 15s, r.sim)) {
    r.failure = "console_sim did not start";
    return;
  }
  if (r.prepare) r.prepare(r.dir);
  r.corvane =
      Spawn(r.dir, (r.dir / "corvane").string(),
            {"-port=" + std::to_string(r.httpPort), "-httpsPort=" + std::to_string(r.httpsPort)},
            "corvane", true, (r.dir / "bin").string());
  if (!WaitFor({r.dir / "corvane.stdout.txt", r.dir / "log/corvane.log"}, kStartLine, 60s,
               r.corvane)) {
    r.failure = "corvane did not log its start line";
    return;
  }
  // The listeners open during the run; the first answer shows they are up.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until &&
         Get("http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + "/x").status == 0) {
    std::this_thread::sleep_for(100ms);
  }
  r.rss = ProcStatus(r.corvane, "VmRSS");
  r.started = true;
}

// Stops what StartAll started and removes its directory, unless `keep` (a
// failed try: then the directory stays for a look and its logs are shown).
inline void StopAll(Staged& r, bool keep) {
  Kill(r.corvane);
  if (r.sim > 0) ::kill(r.sim, SIGTERM);
  if (WaitExit(r.sim, 5s) < 0) Kill(r.sim);
  if (keep) {
    std::cout << "staged directory kept: " << r.dir << "\n" << r.Logs() << std::endl;
  } else {
    fs::remove_all(r.dir);
  }
}

// Stops a test's own run when the scope ends; its directory is kept unless
// `ok` was set.
struct StopAtEnd {
  Staged& r;
  bool& ok;
  ~StopAtEnd() { StopAll(r, !ok); }
};

// Sets the staged runtime.toml's managed-device trust ([DeviceTrust] CAFile,
// empty as shipped) to `caFile`. For a Staged's prepare hook.
inline void TrustDeviceCA(const fs::path& dir, const std::string& caFile) {
  std::string rt = Slurp(dir / "config/runtime.toml");
  const std::string shipped = "CAFile = \"\"";
  auto at = rt.find(shipped);
  ASSERT_NE(at, std::string::npos) << "the shipped runtime.toml lacks [DeviceTrust]";
  rt.replace(at, shipped.size(), "CAFile = \"" + caFile + "\"");
  Write(dir / "config/runtime.toml", rt);
}

class CorvaneRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_run = new Staged();
    // Before any thread exists: a namespace change applies to this thread only.
    g_run->privateNetwork = EnterPrivateNetwork();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    StartAll(*g_run);
    std::cout << "[corvane_run] network: "
              << (g_run->privateNetwork ? "private namespace (loopback only)"
                                        : "host loopback (no namespace; listeners on 0.0.0.0)")
              << "; serial ports: " << Slurp(g_run->dir / "tty-isolation.txt")
              << "; corvane VmRSS after start: " << g_run->rss << std::endl;
  }
  static void TearDownTestSuite() {
    StopAll(*g_run, keepDir_);
    curl_global_cleanup();
    delete g_run;
    g_run = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(g_run->started) << g_run->failure << "\n" << g_run->Logs(); }
  void TearDown() override {
    if (HasFailure()) {
      keepDir_ = true;
      std::cout << "staged directory kept: " << g_run->dir << "\n" << g_run->Logs() << std::endl;
    }
  }

  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(g_run->httpPort) + kBase + path;
  }
  static std::string Https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(g_run->httpsPort) + kBase + path;
  }

  static inline bool keepDir_ = false;
};

// A test with a run of its own in `r_` (started by the test, after its
// settings), stopped at the end; its directory stays when the test failed.
// libcurl is set up for the test's requests meanwhile.
class OwnRun : public ::testing::Test {
 protected:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override {
    if (!r_.dir.empty()) StopAll(r_, HasFailure());
    curl_global_cleanup();
  }
  // The address of a route of this run.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(r_.httpPort) + kBase + path;
  }
  Staged r_;
};

// The data of the next WebSocket push of `tag` (a uniform frame), or "" when
// none comes within `wait`.
inline std::string NextPushOf(zeltest::WsClient& ws, uint32_t tag,
                              std::chrono::milliseconds wait = 10s) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    auto got = ws.Read(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (!got.ok()) return "";
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (msg.ok() && msg->Tag == tag) return msg->Data.AsString();
  }
  return "";
}

// The parsed reply of a route, with its code and message.
struct Envelope {
  zel::json::Value json;
  int64_t code = -1;
  std::string message;
  const zel::json::Value& data() const { return json["data"]; }
};

inline Envelope ParseEnvelope(const HttpReply& r) {
  Envelope e;
  auto json = zel::json::Parse(r.body);
  if (!json.ok()) return e;
  e.json = *json;
  e.code = e.json["code"].AsInt();
  e.message = e.json["message"].AsString();
  return e;
}

}  // namespace corvane_run
