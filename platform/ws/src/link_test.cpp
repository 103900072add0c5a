#include "platform/ws/link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/testing/loopback.h"
#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "raw_peer.h"

namespace platform::ws {
namespace {

using namespace std::chrono_literals;

// Keeps every line.
class Lines : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel, std::string_view text) override {
    std::lock_guard l(mu_);
    lines_.emplace_back(text);
  }
  void Flush() override {}
  bool Has(std::string_view part) const {
    std::lock_guard l(mu_);
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

template <class Pred>
bool Eventually(Pred p, std::chrono::milliseconds within = 5s) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

using http::testing::FreeTcpPort;

// Links over plain WebSocket (the endpoints here speak no TLS).
LinkConfig PlainConfig(std::chrono::milliseconds period = LinkConfig{}.period) {
  LinkConfig config;
  config.scheme = "ws://";
  config.period = period;
  return config;
}

// The main program's endpoint in small: echoes, pings every 100 ms, and
// closes with the code a message "close N" names.
std::unique_ptr<web::App> Serve(uint16_t port) {
  auto app = std::make_unique<web::App>();
  app->Get("/ws", [](web::Ctx& c) {
    web::WsOptions opts;
    opts.pingPeriod = 100ms;
    return c.UpgradeWebSocket(
        [](std::shared_ptr<web::WsConn> conn) {
          conn->Start({.onMessage =
                           [c = conn.get()](web::WsMessage m) {
                             if (m.data.starts_with("close ")) return c->Close(std::stoi(m.data.substr(6)), "bye");
                             (void)c->Send(web::MakeWsPayload(std::move(m.data)), m.type);
                           },
                       .onClose = [](const std::string&) {}});
        },
        opts);
  });
  auto bound = app->Bind("127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(bound.ok()) << bound.error().Text();
  return app;
}

struct Received {
  std::mutex mu;
  std::vector<std::string> data;
  size_t Count() {
    std::lock_guard l(mu);
    return data.size();
  }
};

TEST(LinksTest, DialsWhileDownThenCarriesMessagesAndRedialsAfterAClose) {
  const uint16_t port = FreeTcpPort();
  const std::string addr = "127.0.0.1:" + std::to_string(port) + "/ws";
  auto lines = std::make_shared<Lines>();
  Received got;
  // The server pings every 100 ms.
  Links links(PlainConfig(250ms), lines, [&](const std::string& from, Message m) {
    EXPECT_EQ(from, addr);
    std::lock_guard l(got.mu);
    got.data.push_back(m.data);
  });
  std::thread keeper([&] { links.Reconnect(addr); });

  // Down: each test logs the failed dial; nothing can be sent.
  ASSERT_TRUE(Eventually([&] { return lines->Has("connect: " + addr + ", error: "); }));
  EXPECT_TRUE(lines->Has("device link fail, addr: ws://" + addr));
  EXPECT_EQ(links.SendMessage(addr, "x").Text(), "find conn by addr not found , addr is " + addr);

  auto app = Serve(port);
  ASSERT_TRUE(Eventually([&] { return links.Find(addr) != nullptr; }));
  EXPECT_TRUE(lines->Has("device link success, addr: ws://" + addr));
  EXPECT_TRUE(lines->Has("device connect 127.0.0.1:"));
  ASSERT_FALSE(links.SendMessage(addr, "hello"));
  ASSERT_TRUE(Eventually([&] { return got.Count() == 1; }));
  EXPECT_EQ(got.data[0], "hello");
  EXPECT_TRUE(links.Ping(addr));

  // A close by the main program (1000) ends the connection; the next test dials again.
  auto first = links.Find(addr);
  ASSERT_FALSE(links.SendMessage(addr, "close 1000"));
  ASSERT_TRUE(Eventually([&] { return lines->Has("device disconnect ") && lines->Has("websocket: close 1000"); }));
  ASSERT_TRUE(Eventually([&] { auto c = links.Find(addr); return c != nullptr && c != first; }));

  // A close code outside the rule is logged as unknown, and the connection
  // still ends (no read loop spins on it) and is dialled again.
  auto second = links.Find(addr);
  ASSERT_FALSE(links.SendMessage(addr, "close 4000"));
  ASSERT_TRUE(Eventually([&] { return lines->Has("unknown: websocket: close 4000"); }));
  ASSERT_TRUE(Eventually([&] { auto c = links.Find(addr); return c != nullptr && c != second; }));

  EXPECT_FALSE(links.Disconnect(addr));
  EXPECT_EQ(links.Find(addr), nullptr);
  EXPECT_FALSE(links.Disconnect("127.0.0.1:1/none"));
  links.Stop();
  keeper.join();
  (void)app->ShutdownWithTimeout(1s);
}

// An endpoint that never pings; the address of its WebSocket path.
std::string ServeWithoutPings(web::App& app) {
  const uint16_t port = FreeTcpPort();
  app.Get("/ws", [](web::Ctx& c) {
    return c.UpgradeWebSocket(
        [](std::shared_ptr<web::WsConn> conn) {
          conn->Start({.onMessage = [](web::WsMessage) {}, .onClose = [](const std::string&) {}});
        },
        {});
  });
  EXPECT_TRUE(app.Bind("127.0.0.1:" + std::to_string(port)).ok());
  return "127.0.0.1:" + std::to_string(port) + "/ws";
}

TEST(LinksTest, APingTestWithoutServerPingsFailsAndChangesNothing) {
  web::App app;
  const std::string addr = ServeWithoutPings(app);
  auto lines = std::make_shared<Lines>();
  Links links(PlainConfig(200ms), lines, nullptr);
  EXPECT_FALSE(links.Ping(addr));  // dials, then no ping within the period
  auto conn = links.Find(addr);
  ASSERT_NE(conn, nullptr);
  EXPECT_FALSE(links.Ping(addr));
  EXPECT_EQ(links.Find(addr), conn);
  EXPECT_TRUE(lines->Has("connect [\"" + addr + "\"] exist"));
  (void)app.ShutdownWithTimeout(1s);
}

// The stop ends a connection test that waits for a ping (the agent's and
// the daemon's stop do not wait out the period), and the loop that ran it.
TEST(LinksTest, StopEndsAConnectionTestUnderWay) {
  web::App app;
  const std::string addr = ServeWithoutPings(app);
  Links links(PlainConfig(30s), std::make_shared<Lines>(), nullptr);
  ASSERT_TRUE(links.Connect(addr).ok());
  std::atomic<bool> ended{false}, got{true};
  std::thread test([&] {
    got = links.Ping(addr);
    ended = true;
  });
  std::atomic<bool> loopEnded{false};
  std::thread loop([&] {
    links.Reconnect(addr);
    loopEnded = true;
  });
  links.Stop();
  EXPECT_TRUE(Eventually([&] { return ended && loopEnded; }, 10s));
  EXPECT_FALSE(got);
  test.join();
  loop.join();
  (void)app.ShutdownWithTimeout(1s);
}

// A reset by the peer counts as a closed connection by the rule: no
// "unknown" line, and the connection leaves the list.
TEST(LinksTest, AResetConnectionLeavesTheList) {
  testing::RawPeer peer([](int fd) {
    std::this_thread::sleep_for(300ms);
    testing::RawPeer::Reset(fd);
  });
  const std::string addr = "127.0.0.1:" + peer.Port() + "/ws";
  auto lines = std::make_shared<Lines>();
  Links links(PlainConfig(), lines, nullptr);
  ASSERT_TRUE(links.Connect(addr).ok());
  ASSERT_NE(links.Find(addr), nullptr);
  ASSERT_TRUE(Eventually([&] { return links.Find(addr) == nullptr; }));
  EXPECT_TRUE(lines->Has("connection reset by peer"));
  EXPECT_FALSE(lines->Has("unknown: "));
}

}  // namespace
}  // namespace platform::ws
