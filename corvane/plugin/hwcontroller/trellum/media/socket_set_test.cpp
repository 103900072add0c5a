#include "corvane/plugin/hwcontroller/trellum/media/socket_set.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/plugin/hwcontroller/trellum/media/internal/quorin_only_udp.h"
#include "corvane/plugin/hwcontroller/trellum/media/media.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "sim/mediaserver/mediaserver.h"

namespace corvane::hwcontroller::trellum::media {
namespace {

namespace model = protocol::model;
namespace quorin = protocol::quorin;
using namespace std::chrono_literals;
using sim::mediaserver::MediaServer;
using sim::mediaserver::Request;

constexpr auto kWait = 3s;

std::vector<sim::mediaserver::Program> Programs(int n) {
  std::vector<sim::mediaserver::Program> out;
  for (int i = 1; i <= n; ++i)
    out.push_back({static_cast<uint32_t>(100 + i), "P" + std::to_string(i)});
  return out;
}

class SocketSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = MediaServer::Start({.softName = "QuorinSim Pro", .programs = Programs(20)});
    ASSERT_TRUE(s.ok()) << s.error().Text();
    server = std::move(*s);
  }
  void TearDown() override {
    if (set) set->Close();
  }
  void Make(SocketSetConfig c) {
    set = std::make_unique<MediaSocketSet>(
        std::move(c), SocketSetDeps{.events = &events, .exception = &tasks, .logger = logger});
    ASSERT_FALSE(set->Start());
  }
  SocketSetConfig Loopback() {
    return {.quorinPort = 0,
            .boardCastPorts = {server->Port()},
            .broadcastIP = "127.0.0.1",
            .probeInterval = 50ms,
            .listenRetryPause = 50ms};
  }
  // Waits until `n` events of `code` were posted.
  bool WaitCount(uint32_t code, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      std::size_t seen = 0;
      for (const auto& e : events.Posted()) seen += e->code == code;
      if (seen >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool WaitOpen(const std::vector<std::string>& want) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      auto open = set->OpenAddresses();
      if (std::set<std::string>(open.begin(), open.end()) ==
          std::set<std::string>(want.begin(), want.end())) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::shared_ptr<const testing::PostedEvent> WaitEvent(uint32_t code) {
    return events.Wait(code, kWait);
  }

  std::unique_ptr<MediaServer> server;
  // Declared before the set: the tasks are joined after the set has ended them.
  testing::TaskThreads tasks;
  testing::EventRecorder events;
  std::shared_ptr<testing::LineLogger> logger = std::make_shared<testing::LineLogger>();
  std::unique_ptr<MediaSocketSet> set;
};

TEST_F(SocketSetTest, ProbeAnswerBecomesOnlineEvent) {
  Make(Loopback());
  set->ConnectByIps({"127.0.0.1"});
  ASSERT_TRUE(server->WaitForRequest([](const Request& r) { return r.tag == 128; }, kWait));
  const Request probe = server->Requests().front();
  EXPECT_TRUE(probe.prefixOK);
  EXPECT_EQ(probe.fromIP, "127.0.0.1");
  EXPECT_EQ(probe.fromPort, set->LocalPort("127.0.0.1"));

  auto online = WaitEvent(api::EventOnline);
  ASSERT_TRUE(online);
  EXPECT_EQ(online->source, "hwcontroller.trellum.udp");
  const auto* r = zel::AnyCast<model::QuorinResponse>(online->data);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Addr, (model::UDPAddr{.IP = "127.0.0.1", .Port = server->Port()}));
  ASSERT_FALSE(r->Data.Data.empty());
  EXPECT_EQ(r->Data.Data[0].Tag, 1);
  const model::QuorinDetectionInfo info = quorin::DecodeOnlineOfflineData(r->Data.Data[0].Value);
  EXPECT_EQ(info.SoftName, "QuorinSim Pro");
  EXPECT_EQ(info.IP, "127.0.0.1");
  EXPECT_EQ(info.HostName, "quorin-sim");
}

TEST_F(SocketSetTest, CommandsReachTheServerAndProgramListsComeBackAsEvents) {
  Make(Loopback());
  Manager manager;
  internal::QuorinOnlyUDP udp([&](const model::TLVFrame& f, const model::Extra& e) {
    return set->SendQuorinMessage(f, e);
  });
  manager.UDP.Set(&udp);
  manager.SetLogger(logger);
  set->ConnectByIps({"127.0.0.1"});
  ASSERT_TRUE(WaitOpen({"127.0.0.1"}));

  ASSERT_FALSE(manager.GetMediaServerPrograms("127.0.0.1", server->Port()));
  // 20 programs come in two packets of 14 and 6.
  ASSERT_TRUE(WaitCount(129, 2));
  std::vector<uint32_t> ids;
  for (const auto& e : events.Posted()) {
    if (e->code != 129) continue;
    const auto* r = zel::AnyCast<model::QuorinResponse>(e->data);
    ASSERT_NE(r, nullptr);
    auto programs = quorin::DecodeQuorinProgramData(r->Data.Data[0].Value);
    ASSERT_TRUE(programs.ok());
    for (const auto& p : *programs) {
      EXPECT_EQ(p.ProgramCount, 20u);
      ids.push_back(p.ProgramID);
    }
  }
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids.front(), 101u);
  EXPECT_EQ(ids.back(), 120u);

  ASSERT_FALSE(
      manager.ControlMediaPrograms(api::ProgramSelected, "127.0.0.1", server->Port(), {105}));
  ASSERT_FALSE(manager.ControlMediaPrograms(api::ProgramTBar, "127.0.0.1", server->Port(), {105}));
  ASSERT_TRUE(server->WaitForRequest([](const Request& r) { return r.tag == 132; }, kWait));
  EXPECT_EQ(server->State().selected, 105);
  EXPECT_EQ(server->State().played, 105);
  EXPECT_EQ(server->State().playTag, 132);
}

TEST_F(SocketSetTest, EveryPacketIsAnEventOfItsFirstTag) {
  Make({.quorinPort = 0, .boardCastPorts = {}});  // no probe: only what the server sends
  set->ConnectByIps({"127.0.0.1"});
  ASSERT_TRUE(WaitOpen({"127.0.0.1"}));
  const uint16_t port = *set->LocalPort("127.0.0.1");
  ASSERT_FALSE(server->SendRaw("127.0.0.1", port, MediaServer::Packet(1, {})));
  ASSERT_FALSE(server->SendOffline("127.0.0.1", port));
  ASSERT_FALSE(server->SendProgramUpdate("127.0.0.1", port, 3, Programs(1)));
  ASSERT_FALSE(server->SendProgramUpdate("127.0.0.1", port, 5, Programs(2)));
  ASSERT_FALSE(server->SendProgramDelete("127.0.0.1", port, {101, 102}));
  std::vector<uint8_t> headOnly = MediaServer::Packet(9, {});
  headOnly.resize(12);  // a head and no content: no event
  ASSERT_FALSE(server->SendRaw("127.0.0.1", port, headOnly));
  std::vector<uint8_t> broken = headOnly;
  broken.push_back(0x01);  // a content cut short: not decoded
  ASSERT_FALSE(server->SendRaw("127.0.0.1", port, broken));
  ASSERT_FALSE(server->SendRaw("127.0.0.1", port, MediaServer::Packet(129, {})));

  ASSERT_TRUE(WaitEvent(129));
  std::vector<uint32_t> codes;
  for (const auto& e : events.Posted()) codes.push_back(e->code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{77, 2, 3, 5, 6, 129}));
  EXPECT_TRUE(logger->WaitCount("decode frame happen err\uFF0C raw is [", 1, 1s));
}

TEST_F(SocketSetTest, SendWithoutSocketsFails) {
  Make(Loopback());
  model::TLVFrame frame;
  frame.Data = quorin::MakeRequestContents({.Tag = 129, .Length = 0, .Value = {}});
  EXPECT_EQ(set->SendQuorinMessage(frame, {.Port = server->Port(), .IP = "127.0.0.1"}).Text(),
            "quorin send message failed");
  EXPECT_EQ(logger->Count("quorin send message failed"), 1u);
}

TEST_F(SocketSetTest, SocketsFollowTheAddressList) {
  Make(Loopback());
  set->UpdateAddresses({"127.0.0.1", "127.0.0.2"});
  ASSERT_TRUE(WaitOpen({"127.0.0.1", "127.0.0.2"}));
  for (const char* ip : {"127.0.0.1", "127.0.0.2"}) {
    ASSERT_TRUE(server->WaitForRequest(
        [ip](const Request& r) { return r.tag == 128 && r.fromIP == ip; }, kWait))
        << ip;
  }
  set->UpdateAddresses({"127.0.0.1", "127.0.0.2"});  // unchanged: nothing opens or closes
  set->UpdateAddresses({"127.0.0.2"});
  ASSERT_TRUE(WaitOpen({"127.0.0.2"}));
  ASSERT_TRUE(logger->WaitCount("is change ,Broadcast exit ", 1, kWait));
  ASSERT_TRUE(logger->WaitCount("is change ,ReadMessage exit ", 1, kWait));

  const auto probesFrom1 = [&] {
    int n = 0;
    for (const auto& r : server->Requests()) n += r.fromIP == "127.0.0.1";
    return n;
  };
  const int before = probesFrom1();
  model::TLVFrame frame;
  frame.Data = quorin::MakeRequestContents({.Tag = 129, .Length = 0, .Value = {}});
  ASSERT_FALSE(set->SendQuorinMessage(frame, {.Port = server->Port(), .IP = "127.0.0.1"}));
  ASSERT_TRUE(server->WaitForRequest(
      [](const Request& r) { return r.tag == 129 && r.fromIP == "127.0.0.2"; }, kWait));
  std::this_thread::sleep_for(200ms);  // several probe periods
  EXPECT_EQ(probesFrom1(), before);

  set->UpdateAddresses({});
  ASSERT_TRUE(WaitOpen({}));
  EXPECT_EQ(set->SendQuorinMessage(frame, {.Port = server->Port(), .IP = "127.0.0.1"}).Text(),
            "quorin send message failed");
}

// The socket on every local address ("", an adapter without an address of
// its own) is open only while no adapter has one.
TEST_F(SocketSetTest, EmptyAddressOnlyWithoutSpecificOnes) {
  Make(Loopback());
  set->UpdateAddresses({"", "127.0.0.1"});
  ASSERT_TRUE(WaitOpen({"127.0.0.1"}));
  set->UpdateAddresses({""});
  ASSERT_TRUE(WaitOpen({""}));
  set->UpdateAddresses({"127.0.0.2", ""});
  ASSERT_TRUE(WaitOpen({"127.0.0.2"}));
}

// A UDP socket holding 127.0.0.1:<port>.
struct PortHolder {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  PortHolder() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  void Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~PortHolder() { Release(); }
};

TEST_F(SocketSetTest, ListenGivesUpAfterThreeTries) {
  PortHolder busy;
  auto c = Loopback();
  c.quorinPort = busy.port;
  Make(c);
  set->ConnectByIps({"127.0.0.1"});
  ASSERT_TRUE(
      logger->WaitCount("ConnectByIps ListenUDP max retry failed, ip:127.0.0.1 err:", 1, kWait));
  EXPECT_TRUE(logger->WaitCount("ip = :127.0.0.1 conn is err =", 1, 0s));
  EXPECT_TRUE(logger->WaitCount(",try 2 ========>", 1, 0s));
  EXPECT_TRUE(set->OpenAddresses().empty());
}

TEST_F(SocketSetTest, AddressRemovedWhileListeningKeepsNothingOpen) {
  PortHolder busy;
  auto c = Loopback();
  c.quorinPort = busy.port;
  c.listenRetryPause = 300ms;
  Make(c);
  set->UpdateAddresses({"127.0.0.1"});
  ASSERT_TRUE(logger->WaitCount(",try 1 ========>", 1, kWait));
  set->UpdateAddresses({});
  busy.Release();  // the next try would now succeed
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(set->OpenAddresses().empty());
  EXPECT_FALSE(logger->WaitCount("ListenUDP succeeded", 1, 0s));
}

TEST(AdapterIPsTest, ReadsBothListKinds) {
  std::vector<model::NetAdapter> v(2);
  v[0].IP = "10.0.0.1";
  EXPECT_EQ(AdapterIPs(zel::Any(v)), (std::vector<std::string>{"10.0.0.1", ""}));
  EXPECT_EQ(AdapterIPs(zel::Any(zel::List<model::NetAdapter>(v))),
            (std::vector<std::string>{"10.0.0.1", ""}));
  EXPECT_FALSE(AdapterIPs(zel::Any(std::string("x"))));
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::media
