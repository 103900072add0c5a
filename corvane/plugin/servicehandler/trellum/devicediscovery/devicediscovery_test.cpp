// The responder on 127.0.0.1 with an OS-chosen port, asked by a UDP client
// with hand-built frames.
#include "corvane/plugin/servicehandler/trellum/devicediscovery/devicediscovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"

namespace corvane::servicehandler::trellum::devicediscovery {
namespace {

namespace uniform = protocol::uniform;
namespace hwtesting = hwcontroller::trellum::testing;
using protocol::binary::Bytes;
using protocol::binary::ByteView;
using namespace std::chrono_literals;

constexpr char kModel0Json[] =
    R"({"modelId":0,"modelName":"","SN":"","deviceName":"","ip":"","protocols":null,)"
    R"("encryption":{"encryMode":0,"encryParameters":""},"online":0,)"
    R"("projectInfo":{"identify":"","name":"","updateTime":0},)"
    R"("connectionLimit":{"maxClientsNum":0,"connectedNum":0}})";

Bytes Request(uint32_t code, std::string_view data = "{}") {
  const ByteView d(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return *uniform::MakeUniformData(uniform::MakeFrameBody(
      uniform::MakeTLVRequestBody(code, 0, static_cast<uint16_t>(d.size()), d), 1, 0));
}

// A client socket on 127.0.0.1.
class Client {
 public:
  Client() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Client() { ::close(fd_); }
  void Send(uint16_t port, const Bytes& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(data.size()));
  }
  // The next datagram, or nothing within `timeout`.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout = 2s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    Bytes buf(65536);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
  }

 private:
  int fd_ = -1;
};

class ResponderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModel(0);
    responder = std::make_unique<Responder>();
    responder->SetLogger(log);
    responder->DataCenter.Set(&dc);
    responder->Exception.Set(&tasks);
    ASSERT_FALSE(System(zel::kSystemInit, std::string(R"({"ip":"127.0.0.1","port":0})")));
    ASSERT_FALSE(System(zel::kSystemReady));
    ASSERT_FALSE(System(zel::kSystemRun));
    ASSERT_NE(responder->Port(), 0);
  }
  void TearDown() override { responder.reset(); }

  zel::Error System(uint32_t code, zel::Any data = {}) {
    return responder->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code, data))
        .error();
  }
  void SetModel(int64_t model) {
    protocol::config::FeatureConfig feature;
    feature.Device.ModelID = model;
    (void)dc.SetData(20008, feature, {});
  }

  hwtesting::TaskThreads tasks;
  hwtesting::MapDataCenter dc;
  std::shared_ptr<hwtesting::LineLogger> log = std::make_shared<hwtesting::LineLogger>();
  std::unique_ptr<Responder> responder;
  Client client;
};

TEST_F(ResponderTest, AnswersADiscoveryFrameWithTheDeviceRecord) {
  client.Send(responder->Port(), Request(0x10001, R"({"anything":[1,2,3]})"));
  auto answer = client.Receive();
  ASSERT_TRUE(answer);
  ASSERT_EQ(std::string_view(kModel0Json).size(), 248u);
  EXPECT_EQ(answer->size(), 248u + 40u);
  auto tlv = uniform::DecodeUniformFrameToTLV(*answer);
  ASSERT_TRUE(tlv);
  EXPECT_EQ(tlv->CommandCode, 0x10001u);
  EXPECT_EQ(tlv->ErrorCode, 0);
  EXPECT_EQ(std::string(tlv->Rest.begin(), tlv->Rest.begin() + tlv->UserDataLength), kModel0Json);
  EXPECT_FALSE(client.Receive(100ms));  // once

  SetModel(0x1234);
  client.Send(responder->Port(), Request(0x10001));
  answer = client.Receive();
  ASSERT_TRUE(answer);
  tlv = uniform::DecodeUniformFrameToTLV(*answer);
  EXPECT_EQ(std::string(tlv->Rest.begin(), tlv->Rest.begin() + 15), R"({"modelId":4660)");
}

TEST_F(ResponderTest, ConsecutiveAnswersCarryConsecutiveSequenceNumbers) {
  auto seq = [](const Bytes& frame) {
    return static_cast<uint32_t>(frame[22] | frame[23] << 8 | frame[24] << 16 | frame[25] << 24);
  };
  // Built first: building a request takes a number from the same counter.
  const Bytes one = Request(0x10001), two = Request(0x10001);
  client.Send(responder->Port(), one);
  auto first = client.Receive();
  client.Send(responder->Port(), two);
  auto second = client.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(seq(*second), seq(*first) + 1);
}

TEST_F(ResponderTest, IgnoresForeignAndBrokenDatagramsAndGoesOn) {
  client.Send(responder->Port(), Request(0x10002));
  client.Send(responder->Port(), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  client.Send(responder->Port(), Bytes{});
  Bytes corrupt = Request(0x10001);
  corrupt[30] ^= 0xFF;  // body checksum no longer matches
  client.Send(responder->Port(), corrupt);
  client.Send(responder->Port(), Request(0x10001));
  auto answer = client.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(uniform::DecodeUniformFrameToTLV(*answer)->CommandCode, 0x10001u);
  EXPECT_FALSE(client.Receive(100ms));  // the only answer
  EXPECT_EQ(log->Count("recv udp data command code is not matched (65537), recv: 65538"), 1u);
  EXPECT_EQ(log->Count(" recvMsgHandler decode err"), 2u);
  EXPECT_EQ(log->Count(" recvMsgHandler invalid data "), 1u);
}

TEST_F(ResponderTest, WithoutTheFeatureConfigurationNothingIsAnswered) {
  (void)dc.DeleteData(20008, {});
  client.Send(responder->Port(), Request(0x10001));
  EXPECT_FALSE(client.Receive(300ms));
  EXPECT_TRUE(log->WaitCount("get feature config failed: not found", 1, 2s));
  (void)dc.SetData(20008, std::string("not a feature configuration"), {});
  client.Send(responder->Port(), Request(0x10001));
  EXPECT_FALSE(client.Receive(300ms));
  EXPECT_TRUE(log->WaitCount("get feature config failed: data type error", 1, 2s));
}

TEST(ResponderPortTest, ATakenPortLeavesTheProgramRunningWithoutResponder) {
  Client holder;  // takes a port first
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  hwtesting::TaskThreads tasks;
  auto log = std::make_shared<hwtesting::LineLogger>();
  Responder r;
  r.SetLogger(log);
  r.Exception.Set(&tasks);
  auto sys = [&](uint32_t code, zel::Any data = {}) {
    return r.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code, data)).error();
  };
  EXPECT_FALSE(sys(zel::kSystemInit, zel::Format(R"({"ip":"127.0.0.1","port":%d})", port)));
  EXPECT_FALSE(sys(zel::kSystemReady));
  EXPECT_FALSE(sys(zel::kSystemRun));
  EXPECT_EQ(r.Port(), 0);
  EXPECT_EQ(log->Count(zel::Format("udp listen error, port is : %d", port)), 1u);
  ::close(fd);
}

TEST(ResponderMessagesTest, TablesStayEmpty) {
  Responder r;
  auto cmd = r.HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, 1007));
  EXPECT_EQ(cmd.error().Text(), "commandMessage code is not defined");
  auto ev = r.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1004));
  EXPECT_EQ(ev.error().Text(), "eventMessage code is not defined");
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::devicediscovery
