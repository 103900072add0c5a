// The media service and routes of the running program. The shared run has no
// probe ports, so it lists nothing; a run of its own probes three simulated
// media servers in a network namespace behind a veth pair (made by the test,
// skipped where namespaces cannot be made) and follows them through the
// routes: found within a probe period, a long program list, paging, updates,
// deletions, the offline packet, silence, deletion and return. Another run
// takes a flood of program lists from senders that are no media server and
// keeps its memory.
#include <sys/stat.h>

#include <map>

#include "harness.h"
#include "medianet.h"
#include "sim/mediaserver/mediaserver.h"

namespace corvane_run {
namespace {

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
  r.editZel = [&](std::string zel) { return WithProbePorts(std::move(zel), ports); };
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

// A UDP socket on `ip` at a port the system picks (-1 when none).
int BoundUdp(const std::string& ip) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// 80,000 program-list answers (each 14 records of a list that claims
// 4,294,967,295 programs) from 50 ports that no media server answered from,
// sent to corvane's media socket: its resident memory ends within 2 MiB of
// where it was. A detection record of a server that is not supported marks
// the end: its log line comes after corvane has handled every packet before
// it.
TEST_F(CorvaneRun, MediaFloodFromUnknownSendersLeavesMemoryFlat) {
  if (!g_run->privateNetwork) GTEST_SKIP() << "needs a private network namespace (root)";
  MediaNet net;  // an adapter besides loopback, where corvane opens its media socket
  if (!net.ok()) GTEST_SKIP() << "cannot make a network namespace with a veth pair here";
  Staged r;
  StartAll(r, "mediaflood");
  bool ok = false;
  StopAtEnd stop{r, ok};
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  const std::string zel = Slurp(r.dir / "config/zel.toml");
  int quorinPort = 0;
  const auto at = zel.find("\"quorinPort\":");
  ASSERT_NE(at, std::string::npos);
  std::sscanf(zel.c_str() + at, "\"quorinPort\":%d", &quorinPort);
  ASSERT_GT(quorinPort, 0);
  ASSERT_TRUE(WaitFor({r.dir / "corvane.stdout.txt"}, "ListenUDP succeeded ip:10.214.0.1", 20s, r.corvane))
      << r.Logs();

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(quorinPort));
  ::inet_pton(AF_INET, "10.214.0.1", &to.sin_addr);
  std::vector<int> senders;
  for (int i = 0; i < 50; ++i) {
    senders.push_back(BoundUdp("10.214.0.1"));
    ASSERT_GE(senders.back(), 0);
  }
  struct Close {
    std::vector<int>& fds;
    ~Close() {
      for (int fd : fds) ::close(fd);
    }
  } close{senders};
  std::vector<sim::mediaserver::Program> programs;
  for (uint32_t i = 1; i <= 14; ++i) programs.push_back({i, "Flood " + std::to_string(i), 1});
  const auto packet = sim::mediaserver::MediaServer::Packet(
      129, sim::mediaserver::MediaServer::ProgramValue(programs, 0, 14, 0xFFFFFFFFu));
  const auto marker = sim::mediaserver::MediaServer::Packet(
      1, sim::mediaserver::MediaServer::DetectionValue({.softName = "FloodMarker"}));
  const std::string markerLine = "not supported media server: FloodMarker";
  const auto markers = [&] {
    const std::string log = Slurp(r.dir / "corvane.stdout.txt");
    size_t n = 0;
    for (size_t p = log.find(markerLine); p != std::string::npos; p = log.find(markerLine, p + 1)) ++n;
    return n;
  };
  // Sends `n` packets round the senders, a little apart so that most reach
  // corvane rather than overflow its socket's buffer, then the marker until
  // its line is logged.
  const auto flood = [&](int n) {
    for (int i = 0; i < n; ++i) {
      (void)::sendto(senders[static_cast<size_t>(i) % senders.size()], packet.data(), packet.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (i % 50 == 49) std::this_thread::sleep_for(500us);
    }
    const size_t before = markers();
    return Until(
        [&] {
          (void)::sendto(senders[0], marker.data(), marker.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
          return markers() > before;
        },
        30s);
  };

  const int64_t start = std::stoll("0" + ProcStatus(r.corvane, "VmRSS"));
  ASSERT_GT(start, 0);
  ASSERT_TRUE(flood(80000)) << "corvane did not get through the flood\n" << r.Logs();
  const int64_t end = std::stoll("0" + ProcStatus(r.corvane, "VmRSS"));
  std::cout << "[media flood] corvane VmRSS " << start << " KiB before, " << end
            << " KiB after 80000 packets from 50 unknown ports" << std::endl;
  EXPECT_LE(end - start, 2 * 1024) << "KiB";
  ok = !HasFailure();
}

}  // namespace
}  // namespace corvane_run
