// The WebSocket server object against real clients on 127.0.0.1.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/web/web.h"
#include "ws_client.h"
#include "zel/websocket_server.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using zeltest::Eventually;
using zeltest::WsClient;
using zeltest::WsDialOptions;

// Dial options, named for what the test wants of the client.
WsDialOptions WithHeader(std::string name, std::string value) {
  WsDialOptions o;
  o.headers.emplace_back(std::move(name), std::move(value));
  return o;
}
WsDialOptions NotReading() {
  WsDialOptions o;
  o.readMessages = false;
  return o;
}
WsDialOptions OverTls(std::string caFile) {
  WsDialOptions o;
  o.tls = true;
  o.caFile = std::move(caFile);
  return o;
}

// A WebSocket connection without a thread of its own: a socket that has
// done the upgrade and is then left alone (the server's pings go unanswered,
// which its read deadline of a minute does not mind in a test).
class BareSocket {
 public:
  explicit BareSocket(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const std::string req =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd_, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) return;
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head += c;
    upgraded_ = head.rfind("HTTP/1.1 101", 0) == 0;
  }
  ~BareSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool upgraded() const { return upgraded_; }

 private:
  int fd_ = -1;
  bool upgraded_ = false;
};

// Threads of this process.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A gate a callback waits at until the test opens it (or ten seconds pass).
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, 10s, [&] { return open_; });
  }
  bool WaitUntilWaiting() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return waiting_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool open_ = false;
};

struct Events {
  std::mutex mu;
  std::vector<std::string> connected;     // urls
  std::vector<std::string> disconnected;  // error texts
  std::vector<std::string> panics;        // values
  std::vector<zel::ConnPtr> conns;

  size_t Count(const std::vector<std::string>& v) {
    std::lock_guard lock(mu);
    return v.size();
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void Start(zel::WebSocketConfig config = {}, bool tls = false) {
    config.OnConnected = [this](const zel::ConnPtr& c, const zel::Header& h,
                                const std::string& url) {
      if (beforeConnected_) beforeConnected_();
      std::lock_guard lock(ev_.mu);
      ev_.connected.push_back(url);
      ev_.conns.push_back(c);
      for (const auto& [k, v] : h) {
        if (k == "X-Test") ev_.connected.back() += " X-Test=" + v;
      }
    };
    config.OnDisconnected = [this](const zel::ConnPtr&, const zel::Error& err) {
      std::lock_guard lock(ev_.mu);
      ev_.disconnected.push_back(err.Text());
    };
    config.OnPanic = [this](const zel::ConnPtr&, const std::string& stack, const std::string& v) {
      std::lock_guard lock(ev_.mu);
      ev_.panics.push_back(v);
      EXPECT_FALSE(stack.empty());
    };
    if (!config.OnMessage) {
      config.OnMessage = [](const zel::ConnPtr& c, std::string_view data) -> zel::Error {
        if (data == "panic") throw std::runtime_error("boom");
        return c->Write(data);  // echo
      };
    }
    server_ = zel::NewWebSocketServer();
    ASSERT_FALSE(server_->Initializer(std::move(config)));
    app_ = std::make_unique<platform::web::App>();
    app_->Get("/ws", [s = server_.get()](platform::web::Ctx& c) { return s->UpgradeFiber(c); });
    auto port = app_->Bind("127.0.0.1:0");
    ASSERT_TRUE(port.ok()) << port.error().Text();
    port_ = *port;
    if (tls) {
      char tmpl[] = "/tmp/zelws.XXXXXX";
      dir_ = ::mkdtemp(tmpl);
      auto [cert, key] = zeltest::MakeTestCertificate(dir_);
      ASSERT_FALSE(cert.empty()) << "openssl failed";
      cert_ = cert;
      auto secure = app_->Bind("127.0.0.1:0", platform::web::TlsFiles{cert, key});
      ASSERT_TRUE(secure.ok()) << secure.error().Text();
      tlsPort_ = *secure;
    }
  }

  void TearDown() override {
    if (server_) server_->CloseAll(5000);
    if (app_) (void)app_->ShutdownWithTimeout(3000ms);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<WsClient> Dial(const std::string& target = "/ws", WsDialOptions o = {}) {
    auto c = WsClient::Dial(o.tls ? tlsPort_ : port_, target, o);
    EXPECT_TRUE(c.ok()) << c.error().Text();
    return c.ok() ? std::move(*c) : nullptr;
  }

  Events ev_;
  std::function<void()> beforeConnected_;  // runs first in the connect callback
  std::shared_ptr<zel::WebSocket> server_;
  std::unique_ptr<platform::web::App> app_;
  uint16_t port_ = 0;
  uint16_t tlsPort_ = 0;
  std::string dir_;
  std::string cert_;
};

TEST_F(ServerTest, ConnectEchoDisconnect) {
  Start();
  auto c = Dial("/ws?client-type=2", WithHeader("X-Test", "yes"));
  ASSERT_TRUE(c);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  ASSERT_FALSE(c->Send("hello"));
  auto got = c->Read(5s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "hello");
  {
    std::lock_guard lock(ev_.mu);
    ASSERT_EQ(ev_.connected.size(), 1u);
    EXPECT_EQ(ev_.connected[0], "/ws?client-type=2 X-Test=yes");
    EXPECT_EQ(ev_.conns[0]->RequestURL(), "/ws?client-type=2");
    EXPECT_EQ(ev_.conns[0]->RemoteAddr(), c->LocalAddr());
  }
  c->Close();
  ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.disconnected) == 1; }));
  // Counted until its disconnect callback has returned.
  EXPECT_TRUE(Eventually([&] { return server_->Connections() == 0; }));
  std::lock_guard lock(ev_.mu);
  EXPECT_TRUE(zel::IsClosedConnError(zel::Error(ev_.disconnected[0]))) << ev_.disconnected[0];
  EXPECT_TRUE(ev_.conns[0]->Closed());
  EXPECT_TRUE(ev_.conns[0]->Write("late"));  // a closed connection takes nothing
}

// The connect callback runs before the client has the handshake's answer:
// what it registers the connection in (here the test's list, as a pool of
// clients by type would) is there as soon as the client is connected, and
// what it writes goes out right after the answer, however long it takes.
TEST_F(ServerTest, WhatTheConnectCallbackRegistersIsInPlaceOnceTheClientIsConnected) {
  std::promise<void> pushed;
  auto pushedFuture = pushed.get_future().share();
  beforeConnected_ = [pushedFuture] { (void)pushedFuture.wait_for(500ms); };
  Start();
  auto c = Dial("/ws?client-type=2");
  ASSERT_TRUE(c);
  {
    std::lock_guard lock(ev_.mu);
    ASSERT_EQ(ev_.conns.size(), 1u);
    EXPECT_FALSE(ev_.conns[0]->Write("to the pool"));
  }
  EXPECT_FALSE(server_->Broadcast("to all"));
  pushed.set_value();
  auto first = c->Read(2s);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(*first, "to the pool");
  auto second = c->Read(2s);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(*second, "to all");
}

TEST_F(ServerTest, TlsListenerUpgradesToo) {
  Start({}, /*tls=*/true);
  auto c = Dial("/ws", OverTls(cert_));
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->Send("secure"));
  auto got = c->Read(5s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "secure");
}

TEST_F(ServerTest, BroadcastsFromManyThreadsArriveWholeAndInOrder) {
  Start();
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(Dial());
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 4; }));
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Long enough that interleaved writes would show.
        std::string msg = std::to_string(t) + ":" + std::to_string(i) + ":" +
                          std::string(4000, static_cast<char>('a' + t));
        EXPECT_FALSE(server_->Broadcast(msg));
      }
    });
  }
  for (auto& p : pushers) p.join();
  for (auto& c : clients) {
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kEach; ++n) {
      auto got = c->Read(5s);
      ASSERT_TRUE(got.ok()) << got.error().Text();
      int t = (*got)[0] - '0';
      ASSERT_GE(t, 0);
      ASSERT_LT(t, kThreads);
      EXPECT_EQ(*got, std::to_string(t) + ":" + std::to_string(next[t]) + ":" +
                          std::string(4000, static_cast<char>('a' + t)));
      ++next[t];
    }
  }
}

// A broadcast goes out through the connections' I/O threads after the call
// has returned; a connection's own writes from the same thread still come
// behind it, and its own write behind the broadcast before.
TEST_F(ServerTest, BroadcastsAndWritesOfOneThreadKeepTheirOrder) {
  Start();
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Dial());
  ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.connected) == 3; }));
  std::vector<zel::ConnPtr> conns;
  {
    std::lock_guard lock(ev_.mu);
    conns = ev_.conns;
  }
  constexpr int kRounds = 100;  // 200 messages: within the queue limit of 256
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_FALSE(server_->Broadcast("b" + std::to_string(i)));
    for (size_t k = 0; k < conns.size(); ++k) {
      ASSERT_FALSE(conns[k]->Write("w" + std::to_string(i) + "/" + std::to_string(k)));
    }
  }
  for (const auto& c : clients) {
    // Which connection a client is follows from its first own write.
    auto first = c->Read(5s);
    ASSERT_TRUE(first.ok()) << first.error().Text();
    ASSERT_EQ(*first, "b0");
    auto own = c->Read(5s);
    ASSERT_TRUE(own.ok()) << own.error().Text();
    ASSERT_EQ(own->rfind("w0/", 0), 0u) << *own;
    const std::string k = own->substr(3);
    for (int i = 1; i < kRounds; ++i) {
      auto b = c->Read(5s);
      ASSERT_TRUE(b.ok()) << b.error().Text();
      ASSERT_EQ(*b, "b" + std::to_string(i));
      auto w = c->Read(5s);
      ASSERT_TRUE(w.ok()) << w.error().Text();
      ASSERT_EQ(*w, "w" + std::to_string(i) + "/" + k);
    }
  }
}

TEST_F(ServerTest, MessagesAreHandledOneAtATimeInArrivalOrder) {
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  std::mutex mu;
  std::vector<std::string> seen;
  zel::WebSocketConfig config;
  config.OnMessage = [&](const zel::ConnPtr&, std::string_view data) -> zel::Error {
    if (++inside > 1) ++overlap;
    std::this_thread::sleep_for(1ms);
    {
      std::lock_guard lock(mu);
      seen.emplace_back(data);
    }
    --inside;
    return {};
  };
  Start(std::move(config));
  auto c = Dial();
  ASSERT_TRUE(c);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(c->Send(std::to_string(i)));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return seen.size() == 100;
  }));
  EXPECT_EQ(overlap, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], std::to_string(i));
}

TEST_F(ServerTest, ReadLimitClosesOnlyTheOffender) {
  zel::WebSocketConfig config;
  config.ReadLimit = 1024;
  Start(std::move(config));
  auto big = Dial();
  auto good = Dial();
  ASSERT_TRUE(big && good);
  ASSERT_FALSE(big->Send(std::string(1025, 'x')));
  ASSERT_TRUE(Eventually([&] { return big->Closed(); }));
  EXPECT_EQ(big->CloseCode(), 1009);
  ASSERT_FALSE(good->Send(std::string(1024, 'y')));
  auto got = good->Read(5s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->size(), 1024u);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
}

TEST_F(ServerTest, PanicInCallbackClosesThatConnection) {
  Start();
  auto bad = Dial();
  auto good = Dial();
  ASSERT_TRUE(bad && good);
  ASSERT_FALSE(bad->Send("panic"));
  ASSERT_TRUE(Eventually([&] { return bad->Closed(); }));
  ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.disconnected) == 1; }));
  {
    std::lock_guard lock(ev_.mu);
    ASSERT_EQ(ev_.panics.size(), 1u);
    EXPECT_EQ(ev_.panics[0], "boom");
    EXPECT_THAT(ev_.disconnected[0], HasSubstr("panic"));
  }
  ASSERT_FALSE(good->Send("still"));
  auto got = good->Read(5s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "still");
}

TEST_F(ServerTest, AbruptDisconnectIsNoticed) {
  Start();
  auto c = Dial();
  ASSERT_TRUE(c);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  c->Abort();
  ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.disconnected) == 1; }));
  std::lock_guard lock(ev_.mu);
  EXPECT_TRUE(zel::IsClosedConnError(zel::Error(ev_.disconnected[0]))) << ev_.disconnected[0];
}

TEST_F(ServerTest, StalledClientHoldsUpNobody) {
  zel::WebSocketConfig config;
  config.WriteDeadline = 1;
  Start(std::move(config));
  auto stalled = Dial("/ws", NotReading());
  auto live = Dial();
  ASSERT_TRUE(stalled && live);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  const std::string chunk(60000, 'z');
  const auto start = std::chrono::steady_clock::now();
  int received = 0;
  for (int i = 0; i < 400; ++i) {
    (void)server_->Broadcast(chunk);  // the stalled client's error is expected
    auto got = live->Read(5s);
    ASSERT_TRUE(got.ok()) << i << ": " << got.error().Text();
    ++received;
  }
  EXPECT_EQ(received, 400);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // The stalled connection is dropped (queue full or write deadline).
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }, 10000ms));
}

TEST_F(ServerTest, SilentPeerTimesOutWhileAPongingPeerStays) {
  zel::WebSocketConfig config;
  config.ReadDeadline = 1;  // pings every 0.9 s
  Start(std::move(config));
  auto silent = Dial("/ws", NotReading());  // never answers pings
  auto live = Dial();                       // answers pings while reading
  ASSERT_TRUE(silent && live);
  ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.disconnected) == 1; }, 5000ms));
  {
    std::lock_guard lock(ev_.mu);
    EXPECT_EQ(ev_.disconnected[0], "i/o timeout");
  }
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(server_->Connections(), 1u);
  EXPECT_FALSE(live->Closed());
}

TEST_F(ServerTest, OriginsAndLinksLimit) {
  zel::WebSocketConfig config;
  config.AllowOrigins = {"https://app.example.com"};
  config.LinksLimit = 2;
  Start(std::move(config));
  auto refused = WsClient::Dial(port_, "/ws", WithHeader("Origin", "https://evil.example.com"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), HasSubstr("403"));
  auto listed = Dial("/ws", WithHeader("Origin", "https://app.example.com"));
  auto lan = Dial("/ws", WithHeader("Origin", "http://192.168.10.20:8080"));
  ASSERT_TRUE(listed && lan);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  auto third = WsClient::Dial(port_, "/ws");
  ASSERT_FALSE(third.ok());
  EXPECT_THAT(third.error().Text(), HasSubstr("503"));
}

TEST_F(ServerTest, TextMessageTypeWritesText) {
  zel::WebSocketConfig bad;
  bad.MessageType = 7;
  EXPECT_TRUE(zel::NewWebSocketServer()->Initializer(bad));
  zel::WebSocketConfig config;
  config.MessageType = zel::TextMessage;
  Start(std::move(config));
  auto c = Dial();
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->Send("t"));
  auto got = c->Read(5s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "t");
}

// Frames numbered `from`..`from+n-1`, each `size` bytes, so that a gap, a
// repeat or a frame out of order shows.
std::string Numbered(int i, size_t size) {
  std::string m = std::to_string(i) + ":";
  m.resize(size, static_cast<char>('a' + i % 26));
  return m;
}

TEST_F(ServerTest, ClosingWritesTheQueuedFramesBeforeTheCloseFrame) {
  struct Case {
    const char* name;
    bool tls;
    bool closeAll;  // CloseAll (as at stop) instead of the connection's Close
  };
  const Case cases[] = {
      {"plain, Close", false, false},
      {"plain, CloseAll", false, true},
      {"TLS, Close", true, false},
      {"TLS, CloseAll", true, true},
  };
  // More than the socket buffers take at once, so that most of it is still
  // queued when the close comes.
  constexpr int kFrames = 120;
  constexpr size_t kSize = 64 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    ev_.conns.clear();
    ev_.connected.clear();
    ev_.disconnected.clear();
    Start({}, c.tls);
    auto client = Dial("/ws", c.tls ? OverTls(cert_) : WsDialOptions{});
    ASSERT_TRUE(client);
    ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.connected) == 1; }));
    for (int i = 0; i < kFrames; ++i) ASSERT_FALSE(server_->Broadcast(Numbered(i, kSize)));
    if (c.closeAll) {
      server_->CloseAll(5000);
    } else {
      std::lock_guard lock(ev_.mu);
      ev_.conns[0]->Close();
    }
    for (int i = 0; i < kFrames; ++i) {
      auto got = client->Read(5s);
      ASSERT_TRUE(got.ok()) << "frame " << i << ": " << got.error().Text();
      ASSERT_EQ(*got, Numbered(i, kSize)) << "frame " << i;
    }
    auto end = client->Read(5s);
    ASSERT_FALSE(end.ok());
    EXPECT_THAT(end.error().Text(), HasSubstr("closed"));
    EXPECT_EQ(client->CloseCode(), 1000);
    ASSERT_TRUE(Eventually([&] { return ev_.Count(ev_.disconnected) == 1; }));
  }
}

TEST_F(ServerTest, ClosingAClientThatReadsNothingTakesAboutASecond) {
  Start();
  auto stalled = Dial("/ws", NotReading());
  auto live = Dial();
  ASSERT_TRUE(stalled && live);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  // Far more than the socket buffers hold: the stalled client's writes stick.
  constexpr int kFrames = 200;
  const std::string big(256 * 1024, 'q');
  for (int i = 0; i < kFrames; ++i) ASSERT_FALSE(server_->Broadcast(big));
  const auto start = std::chrono::steady_clock::now();
  server_->CloseAll(10000);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(server_->Connections(), 0u);
  // One drain bound for all connections at once, plus scheduling slack.
  EXPECT_LT(took, 2500ms);
  // The reading client was not cut short by the stalled one: it got every
  // frame it could read within the bound, whole, then the close.
  int received = 0;
  for (;;) {
    auto got = live->Read(5s);
    if (!got.ok()) break;
    ASSERT_EQ(got->size(), big.size());
    ++received;
  }
  EXPECT_GT(received, 0);
}

TEST_F(ServerTest, ThreadCountDoesNotGrowWithConnections) {
  Start();
  // One connection first, so that whatever the server starts once is there.
  BareSocket first(port_);
  ASSERT_TRUE(first.upgraded());
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  const size_t before = ThreadCount();
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<BareSocket>> sockets;
  for (int i = 0; i < kConnections; ++i) {
    sockets.push_back(std::make_unique<BareSocket>(port_));
    ASSERT_TRUE(sockets.back()->upgraded()) << i;
  }
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == kConnections + 1; }));
  EXPECT_FALSE(server_->Broadcast("to all"));
  const size_t after = ThreadCount();
  // Request handler threads may come and go by a few while the upgrades
  // run; a thread per connection would show as hundreds.
  constexpr size_t kHandlerSlack = 4;
  EXPECT_LE(after, before + kHandlerSlack) << "threads before " << before << ", after " << after;
}

TEST_F(ServerTest, ABlockingMessageCallbackDoesNotStallPushesToItsConnection) {
  Gate gate;
  std::mutex mu;
  std::vector<std::string> handled;
  zel::WebSocketConfig config;
  config.OnMessage = [&](const zel::ConnPtr&, std::string_view data) -> zel::Error {
    if (data == "block") gate.Wait();
    std::lock_guard lock(mu);
    handled.emplace_back(data);
    return {};
  };
  Start(std::move(config));
  auto c = Dial();
  ASSERT_TRUE(c);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  ASSERT_FALSE(c->Send("block"));
  ASSERT_TRUE(gate.WaitUntilWaiting());
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(c->Send("after " + std::to_string(i)));
  // While the callback blocks, pushes reach the very same connection.
  for (int i = 0; i < 20; ++i) {
    ASSERT_FALSE(server_->Broadcast(Numbered(i, 100)));
    auto got = c->Read(5s);
    ASSERT_TRUE(got.ok()) << i << ": " << got.error().Text();
    EXPECT_EQ(*got, Numbered(i, 100));
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(handled.empty());
  }
  gate.Open();
  // The messages that waited are handled after it, in their order.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return handled.size() == 4;
  }));
  std::lock_guard lock(mu);
  EXPECT_THAT(handled, ::testing::ElementsAre("block", "after 0", "after 1", "after 2"));
}

}  // namespace
