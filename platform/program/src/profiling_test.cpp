#include "platform/program/profiling.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform::program {
namespace {

using namespace std::chrono_literals;

uint16_t PortOf(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A connected client of 127.0.0.1:port whose reads give up after `wait`.
int Connect(uint16_t port, std::chrono::seconds wait = 10s) {
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return c;
}

// Sends `request` and reads the reply until the server closes (or the read
// gives up).
std::string Ask(uint16_t port, const std::string& request) {
  const int c = Connect(port);
  (void)!::write(c, request.data(), request.size());
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(c, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(c);
  return reply;
}

TEST(ProfilingTest, AnswersTheStatusUnderDebugPprofAndEndsWithItsListener) {
  const int listener = ListenProfiling(0);
  ASSERT_GE(listener, 0);
  std::thread server([&] { ServeProfilingOn(listener); });
  const uint16_t port = PortOf(listener);
  const std::string status = Ask(port, "GET /debug/pprof/ HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(status.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << status;
  EXPECT_NE(status.find("VmRSS:"), std::string::npos) << status;
  EXPECT_EQ(Ask(port, "GET /other HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  ::shutdown(listener, SHUT_RDWR);
  server.join();
  ::close(listener);
}

// A client that connects and says nothing (or never reads) holds the
// listener for its deadline only: the clients after it are answered.
TEST(ProfilingTest, ASilentClientDoesNotStopTheListener) {
  const int probe = ListenProfiling(0);
  ASSERT_GE(probe, 0);
  const uint16_t port = PortOf(probe);
  ::close(probe);
  std::thread([port] { ServeProfiling(port); }).detach();
  int silent = -1;
  for (int i = 0; i < 100 && silent < 0; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      silent = c;
    } else {
      ::close(c);
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_GE(silent, 0) << "the listener did not come up";
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = Ask(port, "GET /debug/pprof/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "no answer behind a silent client";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ::close(silent);
}

}  // namespace
}  // namespace platform::program
