// The web server's connection rules in the running program: a program of its
// own with a short head time-out, so that the test does not wait the shipped
// 30 s.
#include <poll.h>

#include "harness.h"

namespace corvane_run {
namespace {

constexpr const char* kShortHead =
    R"({"requestLogPath":"log/request.log","bodyLimit":0,"debug":false,"ioThreads":0,)"
    R"("handlerThreads":0,"headTimeout":1,"idleTimeout":120,"maxConns":4096})";

// Reads what comes until the server closes; false when it has not closed
// within the time.
bool ReadUntilClosed(int fd, std::string& got, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    got.append(buf, static_cast<size_t>(n));
  }
}

TEST_F(CorvaneRun, HalfRequestHeadIsClosedAfterTheHeadTimeOutWhileOthersAreServed) {
  Staged mine;
  // Stopped however the test ends.
  struct Stop {
    Staged& r;
    const ::testing::Test& test;
    ~Stop() { StopAll(r, test.HasFailure()); }
  } stop{mine, *this};
  mine.editZel = [](std::string zel) {
    return SetInitParm(zel, "protocolhandler.http.fiber.fiberserver", kShortHead);
  };
  StartAll(mine, "webserver");
  ASSERT_TRUE(mine.started) << mine.failure << "\n" << mine.Logs();
  ASSERT_NE(Slurp(mine.dir / "config/zel.toml").find("\"headTimeout\":1,"), std::string::npos);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(mine.httpPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string half = std::string("GET ") + kBase + "/version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));

  // Served meanwhile.
  const std::string base = "http://127.0.0.1:" + std::to_string(mine.httpPort) + kBase;
  const HttpReply served = Get(base + "/version");
  EXPECT_EQ(served.status, 200) << served.error;
  EXPECT_EQ(served.body, R"({"code":0,"data":"V0.0.1__","message":"ok"})");

  std::string got;
  EXPECT_TRUE(ReadUntilClosed(fd, got, 10s));
  EXPECT_EQ(got, "");  // closed without an answer
  ::close(fd);
  EXPECT_EQ(Get(base + "/version").status, 200);
}

}  // namespace
}  // namespace corvane_run
