// Forward's kept-alive upstream connections, against a small HTTP/1.1 server
// on raw sockets that counts the connections it accepts and can drop them at
// chosen points.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "forward_pool.h"
#include "platform/web/web.h"
#include "test_client.h"

namespace platform::web {
namespace {

using testing::FetchOptions;
using testing::Reply;

// What the server does with the n-th request (from 0) of a connection.
enum class Act { Answer, AnswerAndClose, AnswerAndCloseSilently, DropUnanswered };

// A listening socket on 127.0.0.1 with an OS-chosen port (set in `port`).
int ListenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 64), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class CountingServer {
 public:
  explicit CountingServer(std::function<Act(int request)> act) : act_(std::move(act)) {
    int p = 0;
    fd_ = ListenLoopback(p);
    port = std::to_string(p);
    acceptor_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        accepted++;
        std::lock_guard lock(mu_);
        conns_.push_back(c);
        workers_.emplace_back([this, c] { Serve(c); });
      }
    });
  }
  ~CountingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    {
      std::lock_guard lock(mu_);
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
      holdCount_ = 0;
    }
    held_.notify_all();
    for (auto& w : workers_) w.join();
    for (int c : conns_) ::close(c);
  }
  // Holds each answer until `n` requests are in progress at once.
  void HoldUntil(int n) {
    std::lock_guard lock(mu_);
    holdCount_ = n;
    inProgress_ = 0;
  }

  std::string port;
  std::atomic<int> accepted{0};

 private:
  void Serve(int c) {
    std::string in;
    char buf[4096];
    for (int request = 0;; ++request) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      size_t length = 0;
      if (auto p = in.find("Content-Length: "); p != std::string::npos && p < end) {
        length = std::stoul(in.substr(p + 16));
      }
      while (in.size() < end + 4 + length) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, end + 4 + length);
      Act act = act_(request);
      if (act == Act::DropUnanswered) {
        ::shutdown(c, SHUT_RDWR);
        return;
      }
      {
        std::unique_lock lock(mu_);
        if (holdCount_ > 0) {
          ++inProgress_;
          held_.notify_all();
          held_.wait(lock, [&] { return holdCount_ == 0 || inProgress_ >= holdCount_; });
        }
      }
      std::string body = "request " + std::to_string(request);
      std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
      if (act == Act::AnswerAndClose) out += "Connection: close\r\n";
      out += "\r\n" + body;
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      if (act == Act::AnswerAndClose || act == Act::AnswerAndCloseSilently) {
        ::shutdown(c, SHUT_RDWR);
        return;
      }
    }
  }

  std::function<Act(int)> act_;
  int fd_;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable held_;
  int holdCount_ = 0;
  int inProgress_ = 0;
  std::vector<int> conns_;
  std::vector<std::thread> workers_;
};

class ForwardPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from an empty pool: what earlier tests left is closed.
    saved = detail::GetForwardPoolLimits();
    detail::ForwardPoolLimits none = saved;
    none.perTarget = none.total = 0;
    detail::SetForwardPoolLimits(none);
    detail::SetForwardPoolLimits(saved);
    proxy.All("/*", [](Ctx& c) {
      ForwardTarget t;
      t.host = "127.0.0.1";
      t.port = std::string(c.Get("Port"));
      t.timeout = std::chrono::seconds(5);
      if (zel::Error err = Forward(c, t)) return c.Status(502).SendString("failed:" + err.Text());
      return zel::Error();
    });
    auto port = proxy.Bind("127.0.0.1:0");
    ASSERT_TRUE(port.ok()) << port.error().Text();
    base = "http://127.0.0.1:" + std::to_string(*port);
  }
  void TearDown() override {
    proxy.Shutdown();
    detail::SetForwardPoolLimits(saved);
  }
  Reply Send(const CountingServer& server, const char* method = "GET") {
    FetchOptions o;
    o.headers = {"Port: " + server.port};
    return testing::Fetch(method, base + "/x", method == std::string("POST") ? "data" : "", o);
  }
  detail::ForwardPoolLimits saved;
  App proxy;
  std::string base;
};

TEST_F(ForwardPoolTest, ReusesTheConnectionAndClosesItWhenIdle) {
  detail::ForwardPoolLimits limits = saved;
  limits.idle = std::chrono::milliseconds(300);
  detail::SetForwardPoolLimits(limits);
  CountingServer server([](int) { return Act::Answer; });
  for (int i = 0; i < 3; ++i) {
    Reply r = Send(server, i == 1 ? "POST" : "GET");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "request " + std::to_string(i));
  }
  EXPECT_EQ(server.accepted, 1);
  // Past the idle time the connection is closed and a new one opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(detail::ForwardPoolIdle(), 0u);
  EXPECT_EQ(Send(server).body, "request 0");
  EXPECT_EQ(server.accepted, 2);
}

TEST_F(ForwardPoolTest, PeerThatClosedItsConnection) {
  // Closed after the answer, announced: the connection is not kept.
  CountingServer announced([](int) { return Act::AnswerAndClose; });
  EXPECT_EQ(Send(announced).body, "request 0");
  EXPECT_EQ(Send(announced).body, "request 0");
  EXPECT_EQ(announced.accepted, 2);

  // Closed without notice after the answer: seen before the next request, so
  // even a POST (never sent twice) goes on a fresh connection.
  CountingServer closing([](int) { return Act::AnswerAndCloseSilently; });
  EXPECT_EQ(Send(closing).body, "request 0");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Reply fresh = Send(closing, "POST");
  EXPECT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(closing.accepted, 2);

  CountingServer silent([](int request) { return request == 0 ? Act::Answer : Act::DropUnanswered; });
  EXPECT_EQ(Send(silent).body, "request 0");
  // Dropped on receiving the next request, before any answer: an idempotent
  // request goes again on a fresh connection, a POST fails with the error.
  EXPECT_EQ(Send(silent).body, "request 0");
  EXPECT_EQ(silent.accepted, 2);
  Reply post = Send(silent, "POST");
  EXPECT_EQ(post.status, 502);
  EXPECT_EQ(post.body.rfind("failed:POST http://127.0.0.1:" + silent.port + "/x: read response: ", 0), 0u)
      << post.body;
  EXPECT_EQ(silent.accepted, 2);
}

TEST_F(ForwardPoolTest, KeepsNoMoreThanTheBound) {
  detail::ForwardPoolLimits limits = saved;
  limits.perTarget = 2;
  limits.total = 3;
  detail::SetForwardPoolLimits(limits);
  CountingServer a([](int) { return Act::Answer; });
  CountingServer b([](int) { return Act::Answer; });
  auto concurrently = [&](CountingServer& server, int n) {
    server.HoldUntil(n);
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < n; ++i) replies.push_back(std::async(std::launch::async, [&] { return Send(server); }));
    for (auto& r : replies) EXPECT_EQ(r.get().status, 200);
    server.HoldUntil(0);
  };
  concurrently(a, 4);
  EXPECT_EQ(a.accepted, 4);
  EXPECT_EQ(detail::ForwardPoolIdle(), 2u);  // per target
  concurrently(a, 4);
  EXPECT_EQ(a.accepted, 6);  // two reused
  concurrently(b, 4);
  EXPECT_EQ(detail::ForwardPoolIdle(), 3u);  // in total
  // Lower limits close what is over them.
  limits.total = 1;
  detail::SetForwardPoolLimits(limits);
  EXPECT_EQ(detail::ForwardPoolIdle(), 1u);
}

// Forwards that wait on their target hold no thread: with one I/O thread and
// one spare, eight requests are at the target at once (it answers none
// before all eight are there), and a request to another route of the same
// thread is answered meanwhile.
TEST(ForwardPausedTest, WaitingForwardsHoldNoThread) {
  CountingServer target([](int) { return Act::Answer; });
  constexpr int kAtOnce = 8;
  target.HoldUntil(kAtOnce);
  Config one;
  one.ioThreads = 1;
  one.maxWorkers = 1;
  App app(one);
  app.Get("/here", [](Ctx& c) { return c.SendString("here"); });
  app.All("/*", [&target](Ctx& c) {
    ForwardTarget t;
    t.host = "127.0.0.1";
    t.port = target.port;
    t.timeout = std::chrono::seconds(10);
    if (zel::Error err = Forward(c, t)) return c.Status(502).SendString("failed:" + err.Text());
    return zel::Error();
  });
  auto port = app.Bind("127.0.0.1:0");
  ASSERT_TRUE(port.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(*port);
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < kAtOnce - 1; ++i) {
    replies.push_back(std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/x"); }));
  }
  // While seven wait, the thread answers others.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (target.accepted < kAtOnce - 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(target.accepted, kAtOnce - 1);
  Reply here = testing::Fetch("GET", base + "/here");
  EXPECT_EQ(here.body, "here");
  replies.push_back(std::async(std::launch::async, [&] { return testing::Fetch("GET", base + "/x"); }));
  for (auto& r : replies) {
    Reply got = r.get();
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, "request 0");
  }
  EXPECT_EQ(target.accepted, kAtOnce);
  app.Shutdown();
}

int ConnectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  timeval tv{0, 100 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads from `fd` until `out` holds `text` or `limit` passes.
bool ReadUntil(int fd, std::string& out, std::string_view text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// An answer whose target sends it in parts, waiting between them for the
// client to have the part before, reaches the client part by part (what the
// proxy keeps of a stream goes out before it waits on the target). One I/O
// thread: a stall would show as a time-out.
TEST_F(ForwardPoolTest, PartsOfASlowAnswerReachTheClientAsTheyCome) {
  int targetPort = 0;
  const int target = ListenLoopback(targetPort);
  std::promise<void> firstSeen;
  auto seen = firstSeen.get_future().share();
  std::thread upstream([&] {
    int c = ::accept(target, nullptr, nullptr);
    std::string in;
    ReadUntil(c, in, "\r\n\r\n", std::chrono::seconds(5));
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n";
    ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
    seen.wait_for(std::chrono::seconds(5));
    std::string rest = "4\r\nlast\r\n0\r\n\r\n";
    ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
    ::close(c);
  });

  Config one;
  one.ioThreads = 1;
  App app(one);
  app.All("/*", [targetPort](Ctx& c) {
    ForwardTarget t;
    t.host = "127.0.0.1";
    t.port = std::to_string(targetPort);
    t.timeout = std::chrono::seconds(5);
    if (zel::Error err = Forward(c, t)) return c.Status(502).SendString("failed:" + err.Text());
    return zel::Error();
  });
  auto port = app.Bind("127.0.0.1:0");
  ASSERT_TRUE(port.ok());
  const int client = ConnectTo(*port);
  const std::string req = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(client, req.data(), req.size(), MSG_NOSIGNAL);
  std::string got;
  EXPECT_TRUE(ReadUntil(client, got, "5\r\nfirst\r\n", std::chrono::seconds(3))) << got;
  EXPECT_EQ(got.find("last"), std::string::npos);
  firstSeen.set_value();
  EXPECT_TRUE(ReadUntil(client, got, "4\r\nlast\r\n0\r\n\r\n", std::chrono::seconds(3))) << got;
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  ::close(client);
  upstream.join();
  ::close(target);
  app.Shutdown();
}

}  // namespace
}  // namespace platform::web
