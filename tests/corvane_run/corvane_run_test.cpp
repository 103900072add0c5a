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
// the host.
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
#include "ws_client.h"
#include "zel/json.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace uniform = corvane::protocol::uniform;
namespace model = corvane::protocol::model;
using corvane::protocol::binary::Bytes;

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

// One GET without certificate checks (the console's certificate is its own).
HttpReply Get(const std::string& url) {
  HttpReply r;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    r.error = "curl_easy_init failed";
    return r;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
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
  curl_easy_cleanup(curl);
  return r;
}

// Starts `exe` with `args` in `cwd`, its output in files of `cwd`. With
// `hideTty` the child first gets a mount namespace whose /sys/class/tty is
// empty; what became of that is written to <cwd>/tty-isolation.txt.
pid_t Spawn(const fs::path& cwd, const std::string& exe, const std::vector<std::string>& args,
            const std::string& outName, bool hideTty) {
  std::fflush(nullptr);  // the child must not repeat buffered test output
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (hideTty) {
    const bool hidden = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount("tmpfs", "/sys/class/tty", "tmpfs",
                                MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=755") == 0;
    Write(cwd / "tty-isolation.txt",
          hidden ? "hidden" : std::string("visible: ") + strerror(errno));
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

// The staged zel.toml: loopback-only addresses and fresh ports.
std::string StagedZel(std::string zel, const Staged& r, uint16_t quorinPort,
                      uint16_t discoveryPort) {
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

  r.sim = Spawn(r.dir, CONSOLE_SIM_BINARY,
                {"--fpga", "127.0.0.2", "--mcu", "127.0.0.3", "--port", std::to_string(r.sendPort),
                 "--program", "127.0.0.1:" + std::to_string(r.listenPort)},
                "console_sim", false);
  if (!WaitFor({r.dir / "console_sim.stdout.txt"}, "console_sim: FPGA", 15s, r.sim)) {
    r.failure = "console_sim did not start";
    return;
  }
  r.corvane =
      Spawn(r.dir, (r.dir / "corvane").string(),
            {"-port=" + std::to_string(r.httpPort), "-httpsPort=" + std::to_string(r.httpsPort)},
            "corvane", true);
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
