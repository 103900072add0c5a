// End to end, the real chain as the installed service runs it: the built
// saltrip, in a network namespace of the test, with the stand-in systemctl
// on PATH and its standard output and error one stream socket (as under the
// journal; the test reads the other end), starts the built corvane (against
// console_sim) as its entry 2 and the built mirelk as its entry 8, in the
// session of the test's user on an X display of the test (Xvfb with
// openbox). Both links of the daemon come up and its reports reach both
// peers; the pointer and a key made with xdotool reach corvane as KVM
// events; kill -9 of mirelk and of corvane are each answered by a restart;
// every descriptor of the daemon is close-on-exec and none is held by a
// program it started; SIGTERM ends the daemon with status 0 after it ended
// mirelk, corvane (status 0) and the client, in this order.
#include "../corvane_run/harness.h"
#include "../saltrip_run/harness.h"

#include <pwd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

// Last: Xlib's macros must not meet the headers above.
#include "../mirelk_run/harness.h"

namespace chain {
namespace {

using namespace corvane_run;
using saltrip_run::Alive;
using saltrip_run::ClientName;
using saltrip_run::CopyExe;
using saltrip_run::DaemonStage;
using saltrip_run::KillBelow;
using saltrip_run::PidsOf;
using saltrip_run::UnitPid;
using zeltest::Eventually;

// The daemon's standard output and error as the journal takes them: one
// stream socket; the test keeps what arrives.
class Journal {
 public:
  Journal() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
    reader_ = std::thread([this] {
      char buf[8192];
      ssize_t n;
      while ((n = ::read(fds_[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n <= 0) continue;
        std::lock_guard lock(mu_);
        text_.append(buf, static_cast<size_t>(n));
      }
      closed_ = true;
    });
  }
  ~Journal() {
    CloseWriter();
    ::shutdown(fds_[0], SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(fds_[0]);
  }
  int Writer() const { return fds_[1]; }
  // The test's own copy of the writing end, once the daemon holds its own.
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  // Every holder of the writing end has closed it.
  bool Closed() const { return closed_; }

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mu_;
  std::string text_;
  std::atomic<bool> closed_{false};
};

// Starts the daemon from `dir` with `out` as its standard output and error,
// nothing else of the test's descriptors, and `pathFirst` before PATH.
pid_t SpawnDaemon(const fs::path& dir, const std::string& pathFirst, int out) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::close_range(3, ~0U, 0);
  const char* old = std::getenv("PATH");
  const std::string path = pathFirst + ":" + (old ? old : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  const std::string exe = (dir / "saltrip").string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  ::execv(argv[0], argv);
  ::_exit(127);
}

// What each descriptor of `pid` refers to, by number.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    out[std::stoi(e.path().filename().string())] = fs::read_symlink(e.path(), ec).string();
  }
  return out;
}

bool CloseOnExec(pid_t pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  for (std::string key, value; info >> key >> value;) {
    if (key == "flags:") return (std::stoul(value, nullptr, 8) & O_CLOEXEC) != 0;
  }
  return false;
}

// The daemon's own descriptors (above 2: standard output and error go to
// the programs by design) are close-on-exec, and none of them is held by
// one of `programs`. Sockets, pipes and files below `root` are told apart by
// their targets; the other kinds' names are not unique.
void ExpectNoDaemonDescriptorIn(pid_t daemon, const fs::path& root, const std::vector<pid_t>& programs) {
  std::set<std::string> own;
  for (const auto& [fd, what] : Descriptors(daemon)) {
    if (fd <= 2) continue;
    EXPECT_TRUE(CloseOnExec(daemon, fd)) << "the daemon's descriptor " << fd << " (" << what << ")";
    if (what.starts_with("socket:[") || what.starts_with("pipe:[") || what.starts_with(root.string() + "/")) {
      own.insert(what);
    }
  }
  EXPECT_FALSE(own.empty());
  for (pid_t p : programs) {
    for (const auto& [fd, what] : Descriptors(p)) {
      if (fd <= 2) continue;
      EXPECT_EQ(own.count(what), 0u) << "program " << p << " holds the daemon's " << what << " as " << fd;
    }
  }
}

// The bytes the established connections to local port `port` have taken in.
uint64_t BytesReceivedOn(uint16_t port) {
  const std::string cmd = "ss -tinH state established '( sport = :" + std::to_string(port) + " )' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  uint64_t total = 0;
  for (auto at = out.find("bytes_received:"); at != std::string::npos; at = out.find("bytes_received:", at + 1)) {
    total += std::stoull(out.substr(at + 15));
  }
  return total;
}

// The daemon's report of a start as it goes over the link.
size_t ReportSize(int index) {
  model::DataChangeWarp msg;
  msg.Tag = 0x10131D;
  msg.Data = zel::json::Object{{"serviceId", index}, {"action", true}};
  auto frame = uniform::Encode(msg, uniform::HeaderCommandCodeOfAgents);
  return frame.ok() ? frame->size() : 0;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Chain, TheDaemonRunsCorvaneAndMirelkAsTheInstalledServiceDoes) {
  Staged corvane;
  corvane.privateNetwork = EnterPrivateNetwork();
  if (!corvane.privateNetwork) GTEST_SKIP() << "no network namespace of its own (needs root): mirelk listens on all interfaces";
  if (std::system("command -v Xvfb && command -v openbox && command -v xdotool && command -v ss") != 0) {
    GTEST_SKIP() << "Xvfb, openbox, xdotool or ss missing";
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // A probe in corvane notes the KVM events (1026 mouse, 1027 keyboard).
  corvane.editZel = [](std::string zel) {
    zel.replace(zel.find("soPlugins = []"), 14, std::string("soPlugins = [\"") + KVM_PROBE_PLUGIN + "\"]");
    return zel + "\n[[objects.object]]\ncomponentID = \"go.corvanetest.kvmprobe\"\nobjectName = \"kvmprobe\"\n"
                 "initParm = \"{}\"\n";
  };
  StartAll(corvane, "chain");
  // Whatever ends the test: the simulator and corvane's directory go (kept
  // after a failure), and every process below the staged directories.
  struct AtEnd {
    std::function<void()> f;
    ~AtEnd() { f(); }
  } stopAll{[&] {
    StopAll(corvane, HasFailure());
    curl_global_cleanup();
  }};
  ASSERT_TRUE(corvane.started) << corvane.failure << "\n" << corvane.Logs();
  // Taken while corvane holds its own ports.
  const uint16_t mirelkPort = FreePort(SOCK_STREAM);
  ASSERT_NE(mirelkPort, 0);
  // From here on corvane is the daemon's to start.
  Kill(corvane.corvane);

  char tmpl[] = "/tmp/chain.XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  AtEnd removeRoot{[&] {
    if (HasFailure()) {
      std::cout << "staged chain kept: " << root << std::endl;
    } else {
      fs::remove_all(root);
    }
  }};
  KillBelow cleanup{{root, corvane.dir}};
  const DaemonStage stage(root, corvane);
  const std::string client = ClientName();
  stage.Runtime(corvane.httpsPort, mirelkPort,
                "[[Services.Service]]\nIndex = 1\nName = \"" + client +
                    "\"\nArg = \" 1000\"\nPath = \".\"\nStartMode = 2\n"
                "[[Services.Service]]\nIndex = 2\nName = \"Corvane\"\nStartMode = 1\n"
                "[[Services.Service]]\nIndex = 8\nName = \"mirelk\"\nArg = \" -port " +
                    std::to_string(mirelkPort) + "\"\nPath = \"../mirelk\"\nStartMode = 1\n");
  CopyExe("/bin/sleep", root / "tessil" / client);
  // mirelk beside corvane, as installed: root/mirelk and root/corvane.
  fs::create_directories(root / "mirelk");
  fs::create_directory_symlink(corvane.dir, root / "corvane");
  fs::copy(MIRELK_CONFIG_DIR, root / "mirelk/config", fs::copy_options::recursive);
  CopyExe(MIRELK_BINARY, root / "mirelk/mirelk");
  std::string rt = Slurp(root / "mirelk/config/runtime.toml");
  rt.replace(rt.find("127.0.0.1:19998/"), 16, "127.0.0.1:" + std::to_string(corvane.httpsPort) + "/");
  Write(root / "mirelk/config/runtime.toml", rt);

  mirelk_run::Desktop desktop(root, 71);
  ASSERT_TRUE(desktop.Ready()) << Slurp(root / "xvfb.err") << Slurp(root / "openbox.err");
  stage.Environment(::getpwuid(::geteuid())->pw_name);
  ::setenv("TRELLUM_SESSION_DISPLAY", desktop.Display().c_str(), 1);

  Journal journal;
  pid_t saltrip = SpawnDaemon(stage.daemon, stage.fakeBin.string(), journal.Writer());
  journal.CloseWriter();
  AtEnd stopDaemon{[&] { Kill(saltrip); }};
  const fs::path mirelkLog = root / "mirelk/log/mirelk.log";
  auto logs = [&] {
    return "--- saltrip (journal) ---\n" + journal.Text() + "\n--- mirelk ---\n" + Slurp(mirelkLog) +
           "\n--- Corvane.service ---\n" + Slurp(stage.units / "Corvane.service.calls") +
           Slurp(stage.units / "Corvane.service.stderr.txt") + "\n" + corvane.Logs();
  };
  auto corvaneReports = [&](const std::string& record) {
    return Slurp(corvane.dir / "log/corvane.log").find("receive service is " + record) != std::string::npos;
  };
  auto corvaneAnswers = [&] {
    return Get("http://127.0.0.1:" + std::to_string(corvane.httpPort) + kBase + "/x").status != 0;
  };
  const std::string linkToCorvane =
      "device link success, addr: wss://127.0.0.1:" + std::to_string(corvane.httpsPort) + "/tessil/v1/corvane/ws";
  const std::string linkToMirelk =
      "device link success, addr: wss://127.0.0.1:" + std::to_string(mirelkPort) + "/tessil/v1/mirelk/ws";
  auto probe = [&](const std::string& line) {
    return Eventually([&] { return Slurp(corvane.dir / "kvm_probe.txt").find(line + "\n") != std::string::npos; },
                      15s);
  };

  // Started: corvane through the service manager, mirelk in the session.
  ASSERT_TRUE(Eventually([&] { return UnitPid(stage.units) > 0 && Alive(UnitPid(stage.units)); }, 30s)) << logs();
  ASSERT_TRUE(Eventually([&] { return PidsOf("mirelk", root).size() == 1; }, 30s)) << logs();
  ASSERT_TRUE(Eventually(corvaneAnswers, 60s)) << logs();
  // Both links of the daemon, and mirelk's own to corvane.
  ASSERT_TRUE(Eventually([&] {
    const std::string out = journal.Text();
    return out.find(linkToCorvane) != std::string::npos && out.find(linkToMirelk) != std::string::npos;
  }, 60s)) << logs();
  ASSERT_TRUE(Eventually([&] { return Slurp(mirelkLog).find("device connect ") != std::string::npos; }, 60s))
      << logs();

  // A report of the daemon reaches both peers: the client started on
  // corvane's request is reported to corvane, which logs it, and to mirelk,
  // which takes the frame in without a word.
  const uint64_t mirelkBytes = BytesReceivedOn(mirelkPort);
  ASSERT_TRUE(Eventually([&] {
    Request("PUT", "http://127.0.0.1:" + std::to_string(corvane.httpPort) + kBase + "/trellum/system/service",
            R"({"action":1,"index":1})");
    return PidsOf(client, root).size() == 1;
  }, 20s)) << logs();
  EXPECT_TRUE(Eventually([&] { return corvaneReports("{ServiceID:1 Action:true}"); }, 10s)) << logs();
  EXPECT_TRUE(Eventually([&] { return BytesReceivedOn(mirelkPort) >= mirelkBytes + ReportSize(1); }, 10s))
      << mirelkBytes << " -> " << BytesReceivedOn(mirelkPort);

  // Input on the display reaches corvane as KVM events.
  ASSERT_TRUE(desktop.Run("xdotool mousemove 1440 540"));
  EXPECT_TRUE(probe(R"(1026 {"keyState":0,"x":1440,"y":540,"wheel":0})")) << Slurp(corvane.dir / "kvm_probe.txt");
  ASSERT_TRUE(desktop.Run("xdotool keydown a"));
  EXPECT_TRUE(probe(R"(1027 {"modifier_keys":0,"reserved":0,"keys":[4,0,0,0,0,0]})"));
  ASSERT_TRUE(desktop.Run("xdotool keyup a"));
  EXPECT_TRUE(probe(R"(1027 {"modifier_keys":0,"reserved":0,"keys":[0,0,0,0,0,0]})"));

  // The programs the daemon started hold none of its descriptors.
  ExpectNoDaemonDescriptorIn(saltrip, root,
                             {static_cast<pid_t>(PidsOf("mirelk", root)[0]),
                              static_cast<pid_t>(PidsOf(client, root)[0]), UnitPid(stage.units)});

  // kill -9 of mirelk: the daemon starts it again and links to it again.
  const uint32_t agent = PidsOf("mirelk", root)[0];
  const size_t mirelkLinks = Count(journal.Text(), linkToMirelk);
  ::kill(static_cast<pid_t>(agent), SIGKILL);
  ASSERT_TRUE(Eventually([&] {
    auto now = PidsOf("mirelk", root);
    return now.size() == 1 && now[0] != agent;
  }, 15s)) << logs();
  EXPECT_TRUE(Eventually([&] { return corvaneReports("{ServiceID:8 Action:false}"); }, 10s)) << logs();
  EXPECT_TRUE(Eventually([&] { return Count(journal.Text(), linkToMirelk) > mirelkLinks; }, 30s)) << logs();

  // kill -9 of corvane: the daemon's service manager starts it again, and
  // both links to it come back.
  const pid_t first = UnitPid(stage.units);
  const size_t corvaneLinks = Count(journal.Text(), linkToCorvane);
  ::kill(first, SIGKILL);
  ASSERT_TRUE(Eventually([&] { return UnitPid(stage.units) != first && Alive(UnitPid(stage.units)); }, 20s)) << logs();
  ASSERT_TRUE(Eventually(corvaneAnswers, 60s)) << logs();
  EXPECT_TRUE(Eventually([&] { return Count(journal.Text(), linkToCorvane) > corvaneLinks; }, 30s)) << logs();
  // The restarted mirelk reaches the restarted corvane.
  EXPECT_TRUE(Eventually([&] {
    (void)desktop.Run("xdotool mousemove 1500 600");
    return Slurp(corvane.dir / "kvm_probe.txt").find(R"(1026 {"keyState":0,"x":1500,"y":600,"wheel":0})") !=
           std::string::npos;
  }, 60s)) << logs();
  ExpectNoDaemonDescriptorIn(saltrip, root,
                             {static_cast<pid_t>(PidsOf("mirelk", root)[0]),
                              static_cast<pid_t>(PidsOf(client, root)[0]), UnitPid(stage.units)});

  // SIGTERM: mirelk, corvane (status 0) and the client end, in this order,
  // then the daemon, with status 0.
  const std::vector<pid_t> stopped = {static_cast<pid_t>(PidsOf("mirelk", root)[0]), UnitPid(stage.units),
                                      static_cast<pid_t>(PidsOf(client, root)[0])};
  // When each was first seen gone (steady clock, ns; 0: not yet).
  std::array<std::atomic<int64_t>, 3> ended{};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      for (size_t i = 0; i < stopped.size(); ++i) {
        if (ended[i] == 0 && !Alive(stopped[i])) {
          ended[i] = std::chrono::steady_clock::now().time_since_epoch().count();
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  ::kill(saltrip, SIGTERM);
  const int status = WaitExit(saltrip, 30s);
  (void)Eventually([&] { return ended[0] != 0 && ended[1] != 0 && ended[2] != 0; }, 5s);
  watching = false;
  watcher.join();
  EXPECT_EQ(status, 0) << logs();
  saltrip_run::ExpectOrderedStop(journal.Text(), logs());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ended[0] != 0 && ended[1] != 0 && ended[2] != 0) << "not every program ended";
  EXPECT_LT(ended[0], ended[1]) << "corvane ended before mirelk";
  EXPECT_LT(ended[1], ended[2]) << "the client ended before corvane";
  EXPECT_TRUE(Eventually([&] { return fs::exists(stage.units / "Corvane.service.status"); }, 5s));
  EXPECT_EQ(Slurp(stage.units / "Corvane.service.status"), "0\n") << logs();
  // Nothing the daemon started holds its standard output any more.
  EXPECT_TRUE(Eventually([&] { return journal.Closed(); }, 5s));

  if (HasFailure()) std::cout << logs() << std::endl;
}

}  // namespace
}  // namespace chain
