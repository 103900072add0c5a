#include "saltrip/plugin/protocolhandler/websocket/websocket/websocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/web/web.h"
#include "corvane/plugin/testing/fakes.h"
#include "saltrip/plugin/testing/fakes.h"
#include "platform/web/websocket.h"

namespace saltrip::protocolhandler::websocket::websocket {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class P>
bool Eventually(P p, std::chrono::milliseconds within = 5s) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

using Tasks = corvane::testing::TaskThreads;
using Events = corvane::testing::EventRecorder;
using Config = saltrip::testing::ConfigCenter;

// A peer's endpoint over TLS: keeps what it receives, can send.
class Peer {
 public:
  Peer(const fs::path& cert, const fs::path& key) {
    app_.Get("/ws", [this](platform::web::Ctx& c) {
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<platform::web::WsConn> conn) {
            {
              std::lock_guard l(mu_);
              conns_.push_back(conn);
            }
            conn->Start({.onMessage =
                             [this](platform::web::WsMessage m) {
                               std::lock_guard l(mu_);
                               got_.push_back(m.data);
                             },
                         .onClose = [](const std::string&) {}});
          },
          {});
    });
    auto bound = app_.Bind("127.0.0.1:0", platform::web::TlsFiles{cert.string(), key.string()});
    if (bound.ok()) port = *bound;
  }
  ~Peer() { (void)app_.ShutdownWithTimeout(1s); }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port) + "/ws"; }
  size_t Conns() {
    std::lock_guard l(mu_);
    return conns_.size();
  }
  std::vector<std::string> Got() {
    std::lock_guard l(mu_);
    return got_;
  }
  void Send(const std::string& data) {
    std::lock_guard l(mu_);
    for (auto& c : conns_) (void)c->Send(platform::web::MakeWsPayload(data));
  }
  uint16_t port = 0;

 private:
  platform::web::App app_;
  std::mutex mu_;
  std::vector<std::shared_ptr<platform::web::WsConn>> conns_;
  std::vector<std::string> got_;
};

// Accepts TCP connections and never answers.
class Silent {
 public:
  Silent() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepts;
        held_.push_back(c);
      }
    });
  }
  ~Silent() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }
  uint16_t port = 0;
  std::atomic<int> accepts{0};

 private:
  int fd_ = -1;
  std::thread thread_;
  std::vector<int> held_;
};

class LinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/saltrip_link_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" +
                            (dir_ / "server.key").string() + "' -out '" + (dir_ / "server.crt").string() +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string other = cmd;
    for (std::string name : {"server.key", "server.crt"}) {
      const auto at = other.find(name);
      other.replace(at, name.size(), "other" + name.substr(6));
    }
    ASSERT_EQ(std::system(other.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void Start(Client& c, const std::string& initParm) {
    c.Datacenter.Set(&config_);
    c.Exception.Set(&tasks_);
    c.EventDispatcher.Set(&events_);
    auto init = zel::AllocMessage();
    init->SetType(zel::kMessageTypeSystem);
    init->SetCode(zel::kSystemInit);
    init->SetData(zel::Any(initParm));
    ASSERT_FALSE(c.HandleMessage(*init).error());
    c.LinkConfig().period = 200ms;
    auto ready = zel::AllocMessage();
    ready->SetType(zel::kMessageTypeSystem);
    ready->SetCode(zel::kSystemReady);
    ASSERT_FALSE(c.HandleMessage(*ready).error());
  }
  void TearDown() override {
    client_.Close();
    tasks_.Join();
  }

  static inline fs::path dir_;
  Config config_;
  Tasks tasks_;
  Events events_;
  Client client_;
};

TEST_F(LinkTest, ReportsGoOnceToEachPeerAndEveryPeerMessageBecomesEvent1000) {
  Peer corvane(dir_ / "server.crt", dir_ / "server.key"), mirelk(dir_ / "server.crt", dir_ / "server.key");
  config_.cfg.Server.Corvane = corvane.Addr();
  config_.cfg.Server.Mirelk = mirelk.Addr();
  Start(client_, "{\"certFile\":\"" + (dir_ / "server.crt").string() + "\"}");
  // 0 would mean no limit: a dial never waits for ever.
  EXPECT_EQ(client_.LinkConfig().dial.handshakeTimeout, 10s);
  ASSERT_TRUE(Eventually([&] { return corvane.Conns() == 1 && mirelk.Conns() == 1; }));
  // A peer sees its connection before the dialling side has finished the
  // handshake; a report goes only to links that are open on our side.
  ASSERT_TRUE(Eventually([&] { return client_.Connected(corvane.Addr()) && client_.Connected(mirelk.Addr()); }));
  client_.Broadcast("report");
  ASSERT_TRUE(Eventually([&] { return corvane.Got().size() == 1 && mirelk.Got().size() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(corvane.Got(), std::vector<std::string>{"report"});
  EXPECT_EQ(mirelk.Got(), std::vector<std::string>{"report"});

  // Handed on unchanged, uniform frame or not.
  mirelk.Send("not a frame at all");
  corvane.Send(std::string("\x55\xaa\x00frame", 8));
  ASSERT_TRUE(events_.WaitCount(2));
  std::set<std::string> datas;
  for (const auto& e : events_.Posted()) {
    EXPECT_EQ(e->code, 1000u);
    EXPECT_EQ(e->source, "protocolhandler.websocket.websocket");
    const auto* bytes = zel::AnyCast<zel::Bytes>(e->data);
    ASSERT_NE(bytes, nullptr);
    datas.insert(std::string(bytes->begin(), bytes->end()));
  }
  EXPECT_EQ(datas, (std::set<std::string>{"not a frame at all", std::string("\x55\xaa\x00frame", 8)}));
}

TEST_F(LinkTest, AnotherCertificateIsRefusedAndASilentPeerIsDialledAgain) {
  // A peer that presents another certificate is not the main program.
  Peer stranger(dir_ / "other.crt", dir_ / "other.key");
  Silent silent;
  config_.cfg.Server.Corvane = stranger.Addr();
  config_.cfg.Server.Mirelk = "127.0.0.1:" + std::to_string(silent.port) + "/ws";
  Start(client_, "{\"handShakeTimeout\":1,\"certFile\":\"" + (dir_ / "server.crt").string() + "\"}");
  EXPECT_EQ(client_.LinkConfig().dial.handshakeTimeout, 1s);
  // Each handshake gives up after a second, so the silent peer is dialled again.
  ASSERT_TRUE(Eventually([&] { return silent.accepts >= 2; }, 6s)) << silent.accepts;
  EXPECT_EQ(stranger.Conns(), 0u);
  client_.Broadcast("nobody");  // no open connection: returns at once
  EXPECT_TRUE(stranger.Got().empty());
}

TEST_F(LinkTest, NoConfigurationMeansNoDial) {
  config_.ok = false;
  client_.Datacenter.Set(&config_);
  client_.Exception.Set(&tasks_);
  client_.EventDispatcher.Set(&events_);
  auto ready = zel::AllocMessage();
  ready->SetType(zel::kMessageTypeSystem);
  ready->SetCode(zel::kSystemReady);
  EXPECT_EQ(client_.HandleMessage(*ready).error().Text(), "config can not be nil");
  auto init = zel::AllocMessage();
  init->SetType(zel::kMessageTypeSystem);
  init->SetCode(zel::kSystemInit);
  init->SetData(zel::Any(std::string()));
  ASSERT_FALSE(client_.HandleMessage(*init).error());
  EXPECT_EQ(client_.HandleMessage(*ready).error().Text(),
            "get datacenter data failed,err is \n\n Decode toml failed: x\n\n");
  auto cmd = zel::AllocMessage();
  cmd->SetType(zel::kMessageTypeCommand);
  EXPECT_EQ(client_.HandleMessage(*cmd).error().Text(), "message type is not defined");
}

}  // namespace
}  // namespace saltrip::protocolhandler::websocket::websocket
