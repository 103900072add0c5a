#include "platform/ws/ws.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/http/testing/loopback.h"
#include "raw_peer.h"
#include "platform/web/web.h"
#include "platform/web/websocket.h"

namespace platform::ws {
namespace {

using namespace std::chrono_literals;

// What a client connection's callbacks saw.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Message> msgs;
  int pings = 0;
  std::optional<CloseInfo> closed;

  Handlers Make() {
    return {.onMessage =
                [this](Message m) {
                  std::lock_guard l(mu);
                  msgs.push_back(std::move(m));
                  cv.notify_all();
                },
            .onPing =
                [this](std::string_view) {
                  std::lock_guard l(mu);
                  ++pings;
                  cv.notify_all();
                },
            .onClose =
                [this](const CloseInfo& c) {
                  std::lock_guard l(mu);
                  closed = c;
                  cv.notify_all();
                }};
  }
  template <class Pred>
  bool Wait(Pred p) {
    std::unique_lock l(mu);
    return cv.wait_for(l, 5s, p);
  }
};

// A loopback WebSocket server: echoes each message; "close" makes it close
// with 1000 "bye", "drop" makes it fail the connection; it pings every
// 100 ms.
class WsTest : public ::testing::Test {
 protected:
  void Serve(std::optional<web::TlsFiles> tls = {}) {
    app_.Get("/ws", [](web::Ctx& c) {
      web::WsOptions opts;
      opts.pingPeriod = 100ms;
      return c.UpgradeWebSocket(
          [](std::shared_ptr<web::WsConn> conn) {
            conn->Start({.onMessage =
                             [c = conn.get()](web::WsMessage m) {
                               if (m.data == "close") return c->Close(1000, "bye");
                               (void)c->Send(web::MakeWsPayload(std::move(m.data)), m.type);
                             },
                         .onClose = [](const std::string&) {}});
          },
          opts);
    });
    auto port = app_.Bind("127.0.0.1:0", tls);
    ASSERT_TRUE(port.ok()) << port.error().Text();
    port_ = std::to_string(*port);
  }
  void TearDown() override { (void)app_.ShutdownWithTimeout(1s); }

  web::App app_;
  std::string port_;
};

TEST_F(WsTest, MessagesInOrderPingsAndThePeersClose) {
  Serve();
  Seen seen;
  auto conn = Dial("ws://127.0.0.1:" + port_ + "/ws", {}, seen.Make());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  EXPECT_TRUE((*conn)->LocalAddr().starts_with("127.0.0.1:"));
  EXPECT_EQ((*conn)->RemoteAddr(), "127.0.0.1:" + port_);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE((*conn)->Send(std::to_string(i), i % 2 == 0));
  ASSERT_TRUE(seen.Wait([&] { return seen.msgs.size() == 100 && seen.pings >= 2; }));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(seen.msgs[i].data, std::to_string(i));
    EXPECT_EQ(seen.msgs[i].binary, i % 2 == 0);
  }
  ASSERT_FALSE((*conn)->Send("close"));
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
  EXPECT_EQ(seen.closed->closeCode, 1000);
  EXPECT_EQ(seen.closed->text, "websocket: close 1000 bye");
  EXPECT_TRUE((*conn)->Closed());
  EXPECT_TRUE((*conn)->Send("late"));
}

// The "flags:" (octal) of this process's descriptor of the TCP connection
// whose local port is `port`; "" when there is none.
std::string FlagsOfConnection(uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line, inode;
  std::getline(tcp, line);
  while (std::getline(tcp, line) && inode.empty()) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port && state == "01") inode = node;
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    if (std::filesystem::read_symlink(e.path(), ec).string() != "socket:[" + inode + "]") continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string key, value; info >> key >> value;) {
      if (key == "flags:") return value;
    }
  }
  return "";
}

// The dialled connection is close-on-exec: a program this process starts
// (the daemon starts the console's programs) never holds it.
TEST_F(WsTest, TheConnectionIsCloseOnExec) {
  Serve();
  Seen seen;
  auto conn = Dial("ws://127.0.0.1:" + port_ + "/ws", {}, seen.Make());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  const std::string local = (*conn)->LocalAddr();
  const std::string flags = FlagsOfConnection(static_cast<uint16_t>(std::stoi(local.substr(local.rfind(':') + 1))));
  ASSERT_FALSE(flags.empty()) << local;
  EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << flags;
  // Closed before `seen` goes: its callbacks run until then.
  (*conn)->Close();
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
}

TEST_F(WsTest, LocalCloseEndsWithClosedConnectionText) {
  Serve();
  Seen seen;
  auto conn = Dial("ws://127.0.0.1:" + port_ + "/ws", {}, seen.Make());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  (*conn)->Close();
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
  EXPECT_EQ(seen.closed->text, "use of closed network connection");
}

TEST_F(WsTest, ServerGoingAwayEndsTheConnection) {
  Serve();
  Seen seen;
  auto conn = Dial("ws://127.0.0.1:" + port_ + "/ws", {}, seen.Make());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  (void)app_.ShutdownWithTimeout(200ms);
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
  EXPECT_FALSE(seen.closed->text.empty());
}

// A blocking onMessage holds back only its own connection: the read side
// pauses instead of piling up, and nothing is lost.
TEST_F(WsTest, SlowConsumerLosesNothing) {
  Serve();
  Seen seen;
  Handlers h = seen.Make();
  auto inner = h.onMessage;
  h.onMessage = [inner](Message m) {
    std::this_thread::sleep_for(2ms);
    inner(std::move(m));
  };
  DialOptions opts;
  opts.readAhead = 4;
  auto conn = Dial("ws://127.0.0.1:" + port_ + "/ws", opts, h);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  for (int i = 0; i < 300; ++i) ASSERT_FALSE((*conn)->Send(std::string(1000, 'a' + i % 26)));
  ASSERT_TRUE(seen.Wait([&] { return seen.msgs.size() == 300; }));
  for (int i = 0; i < 300; ++i) EXPECT_EQ(seen.msgs[i].data[0], 'a' + i % 26);
  (*conn)->Close();
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
}

TEST(WsDial, Failures) {
  http::testing::SilentPeer peer;  // accepts and never answers the handshake
  std::string silent = peer.Port();

  web::App app;
  app.Get("/plain", [](web::Ctx& c) { return c.SendString("no upgrade"); });
  auto port = app.Bind("127.0.0.1:0");
  ASSERT_TRUE(port.ok());
  std::string http = std::to_string(*port);

  struct Case {
    std::string url, want;
  } cases[] = {
      {"http://127.0.0.1:1/x", "malformed"},
      {"ws://127.0.0.1:1/x", "dial tcp"},  // nothing listens on port 1 of loopback
      {"ws://127.0.0.1:" + silent + "/ws", "i/o timeout"},
      {"ws://127.0.0.1:" + http + "/plain", "websocket: handshake"},
  };
  for (const auto& tc : cases) {
    auto conn = Dial(tc.url, {}, {});
    ASSERT_FALSE(conn.ok()) << tc.url;
    EXPECT_NE(conn.error().Text().find(tc.want), std::string::npos) << tc.url << ": " << conn.error().Text();
    EXPECT_EQ(conn.error().Text().rfind(tc.url, 0), 0u) << conn.error().Text();
  }
  (void)app.Shutdown();
}

// A route that upgrades and echoes each message.
zel::Error Echo(web::Ctx& c) {
  return c.UpgradeWebSocket(
      [](std::shared_ptr<web::WsConn> conn) {
        conn->Start({.onMessage = [c = conn.get()](web::WsMessage m) {
                       (void)c->Send(web::MakeWsPayload(std::move(m.data)), m.type);
                     },
                     .onClose = [](const std::string&) {}});
      },
      {});
}

TEST(WsTls, VerifiesAgainstTheTrust) {
  http::testing::CertDir certs;
  ASSERT_TRUE(certs.Make("s", "IP:127.0.0.1"));
  std::string dir = certs.Path();
  web::App app;
  app.Get("/ws", Echo);
  auto port = app.Bind("127.0.0.1:0", web::TlsFiles{dir + "/s.crt", dir + "/s.key"});
  ASSERT_TRUE(port.ok()) << port.error().Text();
  std::string url = "wss://127.0.0.1:" + std::to_string(*port) + "/ws";

  struct Case {
    const char* name;
    http::Trust trust;
    bool ok;
  } cases[] = {{"trusted", {dir + "/s.crt", ""}, true}, {"system store only", {}, false}};
  for (const auto& tc : cases) {
    Seen seen;
    DialOptions opts;
    opts.trust = tc.trust;
    auto conn = Dial(url, opts, seen.Make());
    ASSERT_EQ(conn.ok(), tc.ok) << tc.name << ": " << conn.error().Text();
    if (!tc.ok) continue;
    ASSERT_FALSE((*conn)->Send("over tls"));
    ASSERT_TRUE(seen.Wait([&] { return !seen.msgs.empty(); }));
    EXPECT_EQ(seen.msgs[0].data, "over tls");
    (*conn)->Close();
    ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
  }
  (void)app.ShutdownWithTimeout(1s);
}

// A pinned certificate is the whole trust: a server with it passes whatever
// name it carries (CN=localhost for a dial by IP), and any other is refused.
TEST(WsTls, APinnedCertificateAloneDecides) {
  http::testing::CertDir certs;
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                         certs.Key("pinned") + " -out " + certs.Cert("pinned") + " >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(certs.Make("other", "IP:127.0.0.1"));
  for (const char* served : {"pinned", "other"}) {
    web::App app;
    app.Get("/ws", Echo);
    auto port = app.Bind("127.0.0.1:0", web::TlsFiles{certs.Cert(served), certs.Key(served)});
    ASSERT_TRUE(port.ok()) << port.error().Text();
    DialOptions opts;
    opts.pinnedCertFile = certs.Cert("pinned");
    opts.trust = {certs.Cert("other"), ""};  // not consulted with a pinned certificate
    Seen seen;
    auto conn = Dial("wss://127.0.0.1:" + std::to_string(*port) + "/ws", opts, seen.Make());
    if (std::string(served) == "other") {
      ASSERT_FALSE(conn.ok());
      EXPECT_NE(conn.error().Text().find("tls"), std::string::npos) << conn.error().Text();
    } else {
      ASSERT_TRUE(conn.ok()) << conn.error().Text();
      // A waited-for write answers once the message is out.
      EXPECT_FALSE((*conn)->SendWait("pinned", true, 2s));
      ASSERT_TRUE(seen.Wait([&] { return !seen.msgs.empty(); }));
      EXPECT_EQ(seen.msgs[0].data, "pinned");
      (*conn)->Close();
      ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
      EXPECT_TRUE((*conn)->SendWait("late", true, 2s));
    }
    (void)app.ShutdownWithTimeout(1s);
  }
  DialOptions missing;
  missing.pinnedCertFile = certs.Cert("none");
  auto conn = Dial("wss://127.0.0.1:1/ws", missing, {});
  ASSERT_FALSE(conn.ok());
  EXPECT_NE(conn.error().Text().find("loading the pinned certificate"), std::string::npos);
}

// A peer that completes the opening handshake and then reads nothing: a
// waited-for write that cannot get out ends at its deadline, and the
// connection with it.
TEST(WsSendWait, AWriteThatCannotGetOutEndsAtItsDeadline) {
  testing::RawPeer peer([](int) { std::this_thread::sleep_for(3s); });  // reads nothing
  const std::string port = peer.Port();
  Seen seen;
  auto conn = Dial("ws://127.0.0.1:" + port + "/ws", {}, seen.Make());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  const auto start = std::chrono::steady_clock::now();
  zel::Error err = (*conn)->SendWait(std::string(64 << 20, 'x'), true, 300ms);
  EXPECT_EQ(err.Text(), "write: i/o timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_TRUE(seen.Wait([&] { return seen.closed.has_value(); }));
  EXPECT_TRUE((*conn)->Closed());
}

}  // namespace
}  // namespace platform::ws
