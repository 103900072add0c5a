// The media service and routes of the running program. The shared run has no
// probe ports, so it lists nothing; a run of its own probes three simulated
// media servers in a network namespace behind a veth pair (made by the test,
// skipped where namespaces cannot be made) and follows them through the
// routes: found within a probe period, a long program list, paging, updates,
// deletions, the offline packet, silence, deletion and return.
#include <sys/stat.h>

#include <map>

#include "harness.h"

namespace corvane_run {
namespace {

constexpr const char* kIP = "/usr/sbin/ip";

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST_F(CorvaneRun, MediaRoutesAnswerWithoutServers) {
  auto e = ParseEnvelope(Get(Http("/media/list-thumb?limit=10")));
  EXPECT_EQ(e.code, 0) << zel::json::Serialize(e.json);
  EXPECT_EQ(e.data()["totalCount"].AsInt(), 0);
  EXPECT_EQ(e.data()["totalPage"].AsInt(), 1);
  EXPECT_EQ(e.data()["page"].AsInt(), 1);
  e = ParseEnvelope(Request("PUT", Http("/media/program-play"), R"({"type":1})"));
  EXPECT_EQ(e.code, 500);
  EXPECT_EQ(e.message, "no program were chosen");
  e = ParseEnvelope(Request("PUT", Http("/media/program-play"), R"({"type":"x"})"));
  EXPECT_EQ(e.code, 4);
}

// Three media servers in a namespace of their own, linked to the test's
// network by a veth pair.
class MediaNet {
 public:
  MediaNet() {
    const std::string id = std::to_string(::getpid() % 100000);
    ns_ = "cvmedia" + id;
    a_ = "cma" + id;
    b_ = "cmb" + id;
    if (Run(std::string(kIP) + " netns add " + ns_) != 0) return;
    made_ = true;
    ok_ = Run(std::string(kIP) + " link add " + a_ + " type veth peer name " + b_ + " netns " + ns_) == 0 &&
          Run(std::string(kIP) + " addr add 10.214.0.1/24 dev " + a_) == 0 &&
          Run(std::string(kIP) + " link set " + a_ + " up") == 0 &&
          Run(std::string(kIP) + " -n " + ns_ + " addr add 10.214.0.2/24 dev " + b_) == 0 &&
          Run(std::string(kIP) + " -n " + ns_ + " link set " + b_ + " up") == 0 &&
          Run(std::string(kIP) + " -n " + ns_ + " link set lo up") == 0;
  }
  ~MediaNet() {
    for (auto& p : pids_) {
      ::kill(p, SIGTERM);
      if (WaitExit(p, 3s) < 0) Kill(p);
    }
    if (made_) {
      Run(std::string(kIP) + " link del " + a_);
      Run(std::string(kIP) + " netns del " + ns_);
    }
  }
  bool ok() const { return ok_; }

  // Starts a server with `programs` programs; its media port and control
  // port, 0 when it did not start.
  std::pair<uint16_t, uint16_t> Start(const fs::path& dir, int programs) {
    const std::string name = "mediaserver" + std::to_string(pids_.size());
    pids_.push_back(Spawn(dir, kIP,
                          {"netns", "exec", ns_, MEDIASERVER_SIM_BINARY, "-bind", "0.0.0.0",
                           "-programs", std::to_string(programs), "-control", "10.214.0.2:0"},
                          name, false));
    const fs::path out = dir / (name + ".stdout.txt");
    if (!WaitFor({out}, "mediaserver control", 10s, pids_.back())) return {0, 0};
    int port = 0, control = 0;
    std::sscanf(Slurp(out).c_str(), "mediaserver listening 0.0.0.0:%d\nmediaserver control 10.214.0.2:%d",
                &port, &control);
    return {static_cast<uint16_t>(port), static_cast<uint16_t>(control)};
  }

 private:
  std::string ns_, a_, b_;
  bool made_ = false, ok_ = false;
  std::vector<pid_t> pids_;
};

// The servers of list-detail by port.
std::map<int64_t, zel::json::Value> ServersByPort(const std::string& base, const std::string& query = "") {
  std::map<int64_t, zel::json::Value> out;
  auto e = ParseEnvelope(Get(base + "/media/list-detail" + query));
  for (const auto& s : e.data()["list"].AsArray()) out[s["port"].AsInt()] = s;
  return out;
}

bool Until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

TEST_F(CorvaneRun, MediaServersOverAVethPair) {
  if (!g_run->privateNetwork) GTEST_SKIP() << "needs a private network namespace (root)";
  MediaNet net;
  if (!net.ok()) GTEST_SKIP() << "cannot make a network namespace with a veth pair here";
  Staged r;
  r.dir = fs::temp_directory_path() / ("corvane_media_sims_" + std::to_string(::getpid()));
  fs::create_directories(r.dir);
  std::vector<std::pair<uint16_t, uint16_t>> sims;
  for (int programs : {300, 3, 3}) {
    sims.push_back(net.Start(r.dir, programs));
    ASSERT_GT(sims.back().first, 0) << Slurp(r.dir / "mediaserver0.stderr.txt");
  }
  const fs::path simDir = r.dir;
  std::string ports;
  for (const auto& s : sims) ports += (ports.empty() ? "" : ",") + std::to_string(s.first);
  r.editZel = [&](std::string zel) {
    const std::string from = "\"boardCastPorts\":[]";
    const auto at = zel.find(from);
    if (at != std::string::npos) zel.replace(at, from.size(), "\"boardCastPorts\":[" + ports + "]");
    return zel;
  };
  StartAll(r, "media");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool keep = true;
  struct Stop {
    Staged& r;
    bool& keep;
    fs::path sims;
    ~Stop() {
      StopAll(r, keep);
      if (!keep) fs::remove_all(sims);
    }
  } stop{r, keep, simDir};
  const std::string base = "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase;
  const auto control = [&](size_t i, const std::string& cmd) {
    return SimControl(sims[i].second, cmd, "10.214.0.2");
  };

  // Found within a probe period (5 s, and the adapter watch before it), the
  // long list in several packets stored whole.
  std::map<int64_t, zel::json::Value> servers;
  ASSERT_TRUE(Until(
      [&] {
        servers = ServersByPort(base);
        return servers.size() == 3 && servers[sims[0].first]["programs"].AsArray().size() == 300;
      },
      20s))
      << r.Logs();
  for (const auto& [port, s] : servers) {
    EXPECT_EQ(s["state"].AsInt(), 1);
    EXPECT_EQ(s["ip"].AsString(), "10.214.0.2");
    EXPECT_EQ(s["name"].AsString(), "QuorinSim");
  }
  EXPECT_EQ(servers[sims[0].first]["programs"].AsArray()[299]["programName"].AsString(),
            "Program 300");

  // Paging over the three.
  auto page = ParseEnvelope(Get(base + "/media/list-thumb?limit=2&page=2"));
  EXPECT_EQ(page.data()["count"].AsInt(), 1);
  EXPECT_EQ(page.data()["totalCount"].AsInt(), 3);
  EXPECT_EQ(page.data()["totalPage"].AsInt(), 2);
  page = ParseEnvelope(Get(base + "/media/list-thumb?state=2"));
  EXPECT_EQ(page.data()["totalCount"].AsInt(), 0) << "none is offline";

  // An update renames and adds, a deletion removes.
  ASSERT_EQ(control(1, "update 3 2:Renamed 7:Added"), "ok\n");
  ASSERT_TRUE(Until([&] { return ServersByPort(base)[sims[1].first]["programs"].AsArray().size() == 4; }, 5s));
  bool renamed = false;
  servers = ServersByPort(base);
  for (const auto& p : servers[sims[1].first]["programs"].AsArray()) {
    renamed = renamed || (p["programId"].AsInt() == 2 && p["programName"].AsString() == "Renamed");
  }
  EXPECT_TRUE(renamed);
  ASSERT_EQ(control(1, "delete 1 7"), "ok\n");
  ASSERT_TRUE(Until([&] { return ServersByPort(base)[sims[1].first]["programs"].AsArray().size() == 2; }, 5s));

  // The offline packet, then back with the next probe.
  ASSERT_EQ(control(2, "offline"), "ok\n");
  ASSERT_TRUE(Until([&] { return ServersByPort(base)[sims[2].first]["state"].AsInt() == 0; }, 5s));
  ASSERT_TRUE(Until([&] { return ServersByPort(base)[sims[2].first]["state"].AsInt() == 1; }, 8s));

  // Deleted while it still answers: stored again (a new row) with its
  // programs after its next answer.
  const std::string onlineLine =
      "media server at 10.214.0.2:" + std::to_string(sims[2].first) + " reports";  // once per online
  const auto onlineCount = [&] {
    const std::string log = Slurp(r.dir / "corvane.stdout.txt");
    size_t n = 0;
    for (size_t at = log.find(onlineLine); at != std::string::npos; at = log.find(onlineLine, at + 1)) ++n;
    return n;
  };
  const size_t before = onlineCount();
  const int64_t oldID = ServersByPort(base)[sims[2].first]["serverId"].AsInt();
  auto del = ParseEnvelope(Request("DELETE", base + "/media/media-delete", "[" + std::to_string(oldID) + "]"));
  EXPECT_EQ(del.code, 0) << del.message;
  ASSERT_TRUE(Until(
      [&] {
        auto s = ServersByPort(base)[sims[2].first];
        return onlineCount() > before && s["state"].AsInt() == 1 &&
               s["programs"].AsArray().size() == 3;
      },
      8s));

  // Silence: offline between 20 and 22 s after the last answer.
  ASSERT_EQ(control(1, "silence on"), "ok\n");
  const auto silent = std::chrono::steady_clock::now();
  ASSERT_TRUE(Until([&] { return ServersByPort(base)[sims[1].first]["state"].AsInt() == 0; }, 30s));
  const auto after = std::chrono::steady_clock::now() - silent;
  EXPECT_GE(after, 15s) << "offline too early";  // the last answer came up to 5 s before
  EXPECT_EQ(ServersByPort(base)[sims[0].first]["state"].AsInt(), 1);
  keep = HasFailure();
}

}  // namespace
}  // namespace corvane_run
