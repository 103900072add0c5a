// Runs the real corvane with every shipped component against the console
// simulator, from a temporary installation directory, and talks to its web
// endpoints the way a client does.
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
// "timedatectl" first on corvane's PATH, the upgrade's decryption and
// flashing tools are stand-in scripts below the staged directory, and the
// file browser's root is a directory of the staged one.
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
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "zel/json.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace uniform = corvane::protocol::uniform;
namespace model = corvane::protocol::model;
using corvane::protocol::binary::Bytes;
namespace pkg = corvane::servicehandler::trellum::upgrade::testing;

constexpr const char* kStartLine = "LOG_CORVANE_START: Version V0.0.1__";
constexpr const char* kBase = "/tessil/v1/corvane";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A port the OS has just handed out on `host` (and, for UDP, also free on the
// other given hosts): bound to port 0, read back, closed.
uint16_t FreePort(int type, const std::vector<std::string>& hosts = {"127.0.0.1"}) {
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

// Moves this process into a new network namespace with the loopback
// interface up. False (and nothing changed) when the system refuses.
bool EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return up;
}

// The value of one "Key:  value" line of /proc/<pid>/status.
std::string ProcStatus(pid_t pid, const std::string& key) {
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
std::string SetInitParm(const std::string& zel, const std::string& objectName,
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

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request without certificate checks (the console's certificate is its
// own); a body goes as JSON.
HttpReply Request(const std::string& method, const std::string& url, const std::string& body = "") {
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

HttpReply Get(const std::string& url) { return Request("GET", url); }

// `text` as one query value.
std::string Escape(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// One command to the simulator's control port, its answer (empty when none
// came within two seconds).
std::string SimControl(uint16_t port, const std::string& command) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return "";
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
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
pid_t Spawn(const fs::path& cwd, const std::string& exe, const std::vector<std::string>& args,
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
int WaitExit(pid_t& pid, std::chrono::milliseconds timeout) {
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

void Kill(pid_t& pid) {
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
  pid_t sim = -1;
  pid_t corvane = -1;
  bool started = false;
  std::string failure;  // why the start failed
  std::string rss;

  std::string Logs() const {
    return "--- corvane stdout ---\n" + Slurp(dir / "corvane.stdout.txt") +
           "\n--- corvane stderr ---\n" + Slurp(dir / "corvane.stderr.txt") +
           "\n--- console_sim ---\n" + Slurp(dir / "console_sim.stdout.txt") +
           Slurp(dir / "console_sim.stderr.txt");
  }
};

Staged* g_run = nullptr;

bool WaitFor(const std::vector<fs::path>& files, const std::string& text,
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
fs::path FilesRoot(const Staged& r) { return r.dir / "files"; }

// The staged zel.toml: loopback-only addresses and fresh ports; the file
// browser may act in FilesRoot only (besides data disks).
std::string StagedZel(std::string zel, const Staged& r, uint16_t quorinPort,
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

void StartAll(Staged& r) {
  r.dir = fs::temp_directory_path() / ("corvane_run_" + std::to_string(::getpid()));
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
  const std::string zel = StagedZel(Slurp(r.dir / "config/zel.toml"), r, quorinPort, discoveryPort);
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
  pkg::WriteScript(r.dir / "tool/encrypt.exe", pkg::kDecryptScript);
  pkg::WriteScript(r.dir / "tool/isp.exe", "cp \"$1\" ./flashed.bin\n");
  fs::create_directories(FilesRoot(r));

  r.simControlPort = FreePort(SOCK_DGRAM);
  if (!r.simControlPort) {
    r.failure = "no free port for the simulator's control interface";
    return;
  }
  r.sim = Spawn(r.dir, CONSOLE_SIM_BINARY,
                {"--fpga", "127.0.0.2", "--mcu", "127.0.0.3", "--port", std::to_string(r.sendPort),
                 "--program", "127.0.0.1:" + std::to_string(r.listenPort), "--control",
                 "127.0.0.1:" + std::to_string(r.simControlPort)},
                "console_sim", false);
  if (!WaitFor({r.dir / "console_sim.stdout.txt"}, "console_sim: FPGA", 15s, r.sim)) {
    r.failure = "console_sim did not start";
    return;
  }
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
    Kill(g_run->corvane);
    if (g_run->sim > 0) ::kill(g_run->sim, SIGTERM);
    if (WaitExit(g_run->sim, 5s) < 0) Kill(g_run->sim);
    if (!keepDir_) fs::remove_all(g_run->dir);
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

TEST_F(CorvaneRun, HttpAndHttpsAnswer) {
  RecordProperty("VmRSS", g_run->rss);
  for (const auto& url : {Http(""), Https("")}) {
    SCOPED_TRACE(url);
    const HttpReply progress = Get(url + "/trellum/upgrade/progress");
    ASSERT_EQ(progress.error, "");
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(progress.body, R"({"code":0,"data":{"result":0,"rate":0,"msg":""},"message":"ok"})");
    const HttpReply unknown = Get(url.substr(0, url.size() - std::strlen(kBase)) + "/x");
    ASSERT_EQ(unknown.error, "");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "Not FoundCannot GET /x");
  }
}

TEST_F(CorvaneRun, SystemRoutesReachTheConsole) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  // Each route with a member of its data that only a console answer fills
  // (the simulator's FPGA clock) or that the route always writes.
  const struct {
    const char* path;
    const char* member;
  } routes[] = {
      {"/trellum/system/device-state", "fpgaClock"},
      {"/trellum/system/datetime", "date"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    const HttpReply r = Get(Http(route.path));
    RecordProperty(route.path, r.body);
    std::cout << "[corvane_run] GET " << route.path << " -> " << r.body << std::endl;
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200) << r.body;
    auto json = zel::json::Parse(r.body);
    ASSERT_TRUE(json.ok()) << r.body;
    const zel::json::Value* code = json->Find("code");
    const zel::json::Value* data = json->Find("data");
    ASSERT_TRUE(code && data) << r.body;
    EXPECT_EQ(code->AsInt(), 0) << r.body;
    const zel::json::Value* member = data->Find(route.member);
    ASSERT_TRUE(member) << r.body;
    EXPECT_FALSE(member->IsNull()) << r.body;
  }
  const HttpReply state = Get(Http("/trellum/system/device-state"));
  auto json = zel::json::Parse(state.body);
  ASSERT_TRUE(json.ok()) << state.body;
  EXPECT_EQ((*json)["data"]["fpgaClock"].AsInt(), 148500000) << state.body;
}

TEST_F(CorvaneRun, WebSocketHeartbeatIsAnswered) {
  model::DataChangeWarp hb;
  hb.Source = "tessil";
  hb.Seq = 1;
  hb.Data = zel::json::Object{};
  auto frame = uniform::Encode(hb);
  ASSERT_TRUE(frame.ok());
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    zeltest::WsDialOptions o;
    o.tls = tls;
    if (tls) o.caFile = (g_run->dir / "config/common/server.crt").string();
    auto c = zeltest::WsClient::Dial(tls ? g_run->httpsPort : g_run->httpPort,
                                     std::string(kBase) + "/ws?client-type=0", o);
    ASSERT_TRUE(c.ok()) << c.error().Text();
    ASSERT_FALSE((*c)->Send(std::string(frame->begin(), frame->end())));
    auto got = (*c)->Read(10s);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    ASSERT_TRUE(msg.ok()) << msg.error().Text();
    EXPECT_EQ(msg->Tag, 0u);
    // The server's own frame: empty data and header.
    EXPECT_EQ(msg->Data.AsString(), "{}");
    EXPECT_EQ(msg->Source, "");
    EXPECT_EQ(msg->Seq, 0);
    (*c)->Close();
  }
}

// The parsed reply of a route, with its code and message.
struct Envelope {
  zel::json::Value json;
  int64_t code = -1;
  std::string message;
  const zel::json::Value& data() const { return json["data"]; }
};

Envelope ParseEnvelope(const HttpReply& r) {
  Envelope e;
  auto json = zel::json::Parse(r.body);
  if (!json.ok()) return e;
  e.json = *json;
  e.code = e.json["code"].AsInt();
  e.message = e.json["message"].AsString();
  return e;
}

// The clock commands the stand-in "timedatectl" was given, one a line.
std::string ClockCalls() { return Slurp(g_run->dir / "timedatectl.calls"); }

TEST_F(CorvaneRun, DateAndTimeAreSetThroughTheSystemRoute) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  const std::string route = Http("/trellum/system/datetime");
  // Refusals first: none of them may reach the clock.
  const struct {
    const char* body;
    const char* message;
  } refused[] = {
      {R"({"date":"2024-02-30","time":"07:08:09","timezone":5,"hourMode":1,"period":0})",
       R"(date "2024-02-30" is not a calendar date in the form yyyy-mm-dd)"},
      {R"({"date":"2024-05-06","time":"24:00:00","timezone":5,"hourMode":1,"period":0})",
       R"(time parse error:parsing time "24:00:00" as "15:04:05": hour out of range)"},
      {R"({"date":"2024-05-06","time":"7:8","timezone":5,"hourMode":1,"period":0})",
       R"(time parse error:parsing time "7:8" as "15:04:05": cannot parse minute)"},
      {R"({"date":"2024-05-06","time":"07:08:09","timezone":99,"hourMode":1,"period":0})",
       "time id 99 not found in time config : "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    const HttpReply r = Request("PUT", route, c.body);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    const Envelope e = ParseEnvelope(r);
    EXPECT_EQ(e.code, 500) << r.body;
    EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << r.body;
  }
  EXPECT_EQ(ClockCalls().find("set-"), std::string::npos) << ClockCalls();

  // 7:08:09 PM on a 12-hour clock, Shanghai: the zone first, then the 24-hour time.
  const HttpReply set =
      Request("PUT", route,
              R"({"date":"2024-05-06","time":"07:08:09","timezone":5,"hourMode":0,"period":1})");
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(ParseEnvelope(set).code, 0) << set.body;
  const std::string calls = ClockCalls();
  const auto zone = calls.find("set-timezone Asia/Shanghai\n");
  const auto time = calls.find("set-time 2024-05-06 19:08:09\n");
  EXPECT_NE(zone, std::string::npos) << calls;
  EXPECT_NE(time, std::string::npos) << calls;
  EXPECT_LT(zone, time) << calls;

  // The stored setting comes back; the date is the PC's own (the stand-in
  // left the clock alone).
  const HttpReply got = Get(route);
  const Envelope e = ParseEnvelope(got);
  ASSERT_EQ(e.code, 0) << got.body;
  EXPECT_EQ(e.data()["timezone"].AsInt(), 5) << got.body;
  EXPECT_EQ(e.data()["hourMode"].AsInt(), 0) << got.body;
  EXPECT_EQ(e.data()["date"].AsString().size(), 10u) << got.body;
}

TEST_F(CorvaneRun, FilesAreListedOnlyBelowTheAllowedRoot) {
  if (!g_run->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  const fs::path root = FilesRoot(*g_run);
  Write(root / "show.json", "{}");
  fs::create_directories(root / "media/clips");
  Write(root / "media/a.mov", "a");
  fs::create_directories(root / "System Volume Information");
  auto list = [](const fs::path& dir) {
    return Get(Http("/trellum/file/list?dirPath=" + Escape(dir.string())));
  };

  const HttpReply top = list(root);
  ASSERT_EQ(top.error, "");
  EXPECT_EQ(top.body, R"({"code":0,"data":[{"filePath":")" + (root / "media").string() +
                          R"(","isDir":true},{"filePath":")" + (root / "show.json").string() +
                          R"(","isDir":false}],"message":"ok"})");
  const HttpReply sub = list(root / "media");
  EXPECT_EQ(sub.body, R"({"code":0,"data":[{"filePath":")" + (root / "media/a.mov").string() +
                          R"(","isDir":false},{"filePath":")" + (root / "media/clips").string() +
                          R"(","isDir":true}],"message":"ok"})");

  // Outside the root, also by "..", and a missing directory inside it.
  for (const fs::path& outside : {g_run->dir / "config", root / "../config", fs::path("/")}) {
    SCOPED_TRACE(outside);
    const HttpReply r = list(outside);
    const Envelope e = ParseEnvelope(r);
    EXPECT_EQ(e.code, 500) << r.body;
    EXPECT_EQ(e.message, "path \"" + outside.string() +
                             "\" is outside the directories the file browser may use")
        << r.body;
  }
  const HttpReply missing = list(root / "none");
  const Envelope e = ParseEnvelope(missing);
  EXPECT_EQ(e.code, 500) << missing.body;
  EXPECT_NE(e.message.find("getFileList ReadDir failed: open " + (root / "none").string()),
            std::string::npos)
      << missing.body;
}

// A deterministic image of `n` bytes.
std::string Image(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// The progress pushes (tag 0x101201) that reach `client` until the run ends
// (result 200 or 1) or `timeout` passes: "<result> <rate> <msg>" each.
std::vector<std::string> FollowProgress(zeltest::WsClient& client, std::chrono::seconds timeout) {
  std::vector<std::string> pushes;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    auto got = client.Read(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (!got.ok()) break;
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    if (!msg.ok() || msg->Tag != 0x101201) continue;
    zel::json::Value data = msg->Data;
    if (data.IsString()) {
      auto parsed = zel::json::Parse(data.AsString());
      if (parsed.ok()) data = *parsed;
    }
    const int64_t result = data["result"].AsInt();
    pushes.push_back(std::to_string(result) + " " + std::to_string(data["rate"].AsInt()) + " " +
                     data["msg"].AsString());
    if (result == 200 || result == 1) break;
  }
  return pushes;
}

TEST_F(CorvaneRun, UpgradeFromAPackageIsFollowedOverTheWebSocket) {
  if (Slurp(g_run->dir / "tty-isolation.txt") != "hidden") {
    GTEST_SKIP() << "the serial ports of the host are visible; the upgrade's serial check "
                    "would depend on them";
  }
  const std::string route = Http("/trellum/upgrade/filepath");
  const fs::path pkgDir = g_run->dir / "package";
  fs::create_directories(pkgDir);
  // The name carries the console's device name (feature.xml), as a real package's does.
  const fs::path zip = pkgDir / "Trellum T1_fw_v2.zip";

  // Refusals before any run: no such file, a package of another device.
  Write(pkgDir / "Other_fw.zip", "x");
  const struct {
    fs::path path;
    const char* message;
  } refused[] = {{pkgDir / "none.zip", "upgrade img file not found"},
                 {pkgDir / "Other_fw.zip", "wrong upgrade package, please check it"}};
  for (const auto& c : refused) {
    const HttpReply r = Request("PUT", route, R"({"filepath":")" + c.path.string() + R"("})");
    EXPECT_EQ(r.body, std::string(R"({"code":500,"data":null,"message":")") + c.message + R"("})");
  }

  const std::string fpgaImage = Image(2500, 'f');
  const std::string midiImage = Image(600, 'm');
  const std::string timeImage = Image(256, 't');
  const std::string mainImage = Image(4096, 'M');
  std::vector<pkg::ZipItem> items{{"trellum_fw/", ""}};
  std::vector<std::string> names;
  for (const auto& [name, plain] :
       std::vector<std::pair<std::string, std::string>>{{"T_MAIN_FPGA_v2.bin", fpgaImage},
                                                        {"T_MIDI_MCU_v2.bin", midiImage},
                                                        {"T_TIMECODE_MCU_v2.bin", timeImage},
                                                        {"T_MAIN_MCU_v2.bin", mainImage}}) {
    names.push_back(name);
    items.push_back({"trellum_fw/" + name, pkg::Encipher(plain)});
  }
  items.push_back({"trellum_fw/Config.xml", pkg::ConfigXml(names)});
  ASSERT_TRUE(pkg::WriteZip(zip.string(), items));
  const std::string versions =
      R"([{"name":"FPGA","version":"2"},{"name":"Main_Mcu","version":"2"},)"
      R"({"name":"Midi_Mcu","version":"2"},{"name":"TimeCode_Mcu","version":"2"}])";
  pkg::WriteText(pkgDir / "version.json", versions);

  auto ws = zeltest::WsClient::Dial(g_run->httpPort, std::string(kBase) + "/ws?client-type=0");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  const HttpReply started = Request("PUT", route, R"({"filepath":")" + zip.string() + R"("})");
  EXPECT_EQ(started.body, R"({"code":0,"data":")" + zip.string() + R"(","message":"ok"})");

  // The main MCU's restart alone is waited for 30 s.
  const std::vector<std::string> pushes = FollowProgress(**ws, 150s);
  (*ws)->Close();
  const std::vector<std::string> prefixes{"0 0 upgrade start!",
                                          "0 10 upgrade unzip image file success!",
                                          "0 20 upgrade read config file success!",
                                          "0 20 upgrade Main FPGA start! version: V",
                                          "0 20 upgrade Main FPGA success! version: V",
                                          "0 20 upgrade MIDI MCU start! version: ",
                                          "0 40 upgrade MIDI MCU success! version: ",
                                          "0 40 upgrade DateTimeReq Code start! version: ",
                                          "0 60 upgrade DateTimeReq Code success! version: ",
                                          "0 60 upgrade Main MCU start! version: ",
                                          "0 60 upgrade Main MCU reboot",
                                          "0 80 upgrade Main MCU success! version: ",
                                          "200 100 upgrade complete!"};
  ASSERT_EQ(pushes.size(), prefixes.size()) << ::testing::PrintToString(pushes);
  for (size_t i = 0; i < prefixes.size(); ++i) {
    EXPECT_EQ(pushes[i].rfind(prefixes[i], 0), 0u) << pushes[i];
  }

  // The HTTP answer agrees with the last push, the board took the three
  // images of the sub-boards, the flashing tool the main MCU's.
  const HttpReply progress = Get(Http("/trellum/upgrade/progress"));
  EXPECT_EQ(
      progress.body,
      R"({"code":0,"data":{"result":200,"rate":100,"msg":"upgrade complete!"},"message":"ok"})");
  const std::string state = SimControl(g_run->simControlPort, "state");
  EXPECT_NE(state.find(", transfers 3,"), std::string::npos) << state;
  EXPECT_EQ(Slurp(g_run->dir / "flashed.bin"), mainImage.substr(256));
  // The new versions are recorded just after the last push.
  EXPECT_TRUE(WaitFor({g_run->dir / "config/registry.reg"}, "TimeCode_Mcu", 10s, -1));
}

// Last: it ends the shared run.
TEST_F(CorvaneRun, SigtermStopsCleanly) {
  std::cout << "[corvane_run] corvane VmRSS before stop: " << ProcStatus(g_run->corvane, "VmRSS")
            << std::endl;
  ASSERT_EQ(::kill(g_run->corvane, SIGTERM), 0);
  EXPECT_EQ(WaitExit(g_run->corvane, 30s), 0);
  const std::string log = Slurp(g_run->dir / "log/corvane.log");
  EXPECT_NE(log.find("zel run stop =========End========="), std::string::npos) << log;
}

}  // namespace
