// The media-server probe as a real broadcast: two network namespaces joined
// by a veth pair (made by the test), the simulated media server in one, the
// socket set in the other. Skipped where namespaces cannot be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/plugin/hwcontroller/trellum/media/socket_set.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"

namespace corvane::hwcontroller::trellum::media {
namespace {

using namespace std::chrono_literals;
namespace model = protocol::model;

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

class BroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string id = std::to_string(::getpid() % 100000);
    nsA = "qprobe-a" + id;
    nsB = "qprobe-b" + id;
    if (::geteuid() != 0 || Shell("ip netns add " + nsA) != 0) {
      GTEST_SKIP() << "cannot create network namespaces here (needs root and ip netns)";
    }
    made = true;
    ASSERT_EQ(Shell("ip netns add " + nsB), 0);
    const std::string a = "qa" + id, b = "qb" + id;
    ASSERT_EQ(
        Shell("ip link add " + a + " netns " + nsA + " type veth peer name " + b + " netns " + nsB),
        0);
    ASSERT_EQ(Shell("ip -n " + nsA + " addr add 10.213.0.1/24 dev " + a), 0);
    ASSERT_EQ(Shell("ip -n " + nsB + " addr add 10.213.0.2/24 dev " + b), 0);
    ASSERT_EQ(Shell("ip -n " + nsA + " link set " + a + " up"), 0);
    ASSERT_EQ(Shell("ip -n " + nsB + " link set " + b + " up"), 0);
  }
  void TearDown() override {
    if (serverPid > 0) {
      ::kill(serverPid, SIGTERM);
      ::waitpid(serverPid, nullptr, 0);
    }
    if (made) {
      Shell("ip netns del " + nsA);
      Shell("ip netns del " + nsB);
    }
  }
  // Starts the simulated server in namespace B on every address; its port.
  int StartServer() {
    int out[2];
    if (::pipe(out) != 0) return -1;
    std::fflush(stdout);
    serverPid = ::fork();
    if (serverPid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("ip", "ip", "netns", "exec", nsB.c_str(), MEDIASERVER_SIM, "-bind", "0.0.0.0", "-ip",
               "10.213.0.2", "-name", "QuorinSim", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[128] = {};
    int port = -1;
    if (std::fgets(line, sizeof line, f) != nullptr) {
      std::sscanf(line, "mediaserver listening 0.0.0.0:%d", &port);
    }
    std::fclose(f);
    return port;
  }

  std::string nsA, nsB;
  bool made = false;
  pid_t serverPid = -1;
};

// Runs in a child process that has entered namespace A: 0 when the probe's
// answer came back as event 77 from the server's address.
int ProbeFromNamespace(const std::string& ns, int port) {
  int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return 2;
  testing::TaskThreads tasks;
  testing::EventRecorder events;
  int rc = 1;
  {
    MediaSocketSet set({.quorinPort = 0, .boardCastPorts = {port}, .probeInterval = 200ms},
                       {.events = &events, .exception = &tasks, .logger = nullptr});
    if (set.Start()) return 3;
    set.ConnectByIps({"10.213.0.1"});
    if (auto e = events.Wait(77, 5s)) {
      const auto* r = zel::AnyCast<model::QuorinResponse>(e->data);
      if (r != nullptr && r->Addr.IP == "10.213.0.2" && r->Addr.Port == port &&
          protocol::quorin::DecodeOnlineOfflineData(r->Data.Data[0].Value).SoftName ==
              "QuorinSim") {
        rc = 0;
      }
    }
    set.Close();
  }
  return rc;
}

TEST_F(BroadcastTest, ProbeReachesAServerOnTheLinkAndItsAnswerBecomesAnEvent) {
  const int port = StartServer();
  ASSERT_GT(port, 0) << "the simulated media server did not start";
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) ::_exit(ProbeFromNamespace(nsA, port));
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the probe did not end";
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::media
