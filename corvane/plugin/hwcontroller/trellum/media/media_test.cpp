#include "corvane/plugin/hwcontroller/trellum/media/media.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/plugin/hwcontroller/trellum/media/internal/quorin_only_udp.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"

namespace corvane::hwcontroller::trellum::media {
namespace {

namespace model = protocol::model;
namespace quorin = protocol::quorin;
using Bytes = std::vector<uint8_t>;

// Records the media-server requests handed to the UDP component.
struct RecordingSender {
  // The datagram of the n-th frame, encoded with sequence number 2.
  Bytes Datagram(std::size_t n) const {
    quorin::FrameSequence().Set(1);
    auto bytes = quorin::EncodeUDPFrame(frames.at(n));
    EXPECT_TRUE(bytes.ok());
    return *bytes;
  }
  std::vector<model::TLVFrame> frames;
  std::vector<model::Extra> extras;
  zel::Error fail;
  internal::QuorinOnlyUDP udp{[this](const model::TLVFrame& frame, const model::Extra& extra) {
    frames.push_back(frame);
    extras.push_back(extra);
    return fail;
  }};
};

Bytes Prefixed(std::initializer_list<uint8_t> head, uint16_t tag, const Bytes& value) {
  Bytes out(head);
  const Bytes prefix = {0xFF, 0x00, 0x40, 0x00};
  out.insert(out.end(), prefix.begin(), prefix.end());
  out.insert(out.end(), 64, 0);
  out.push_back(static_cast<uint8_t>(tag));
  out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(value.size()));
  out.push_back(static_cast<uint8_t>(value.size() >> 8));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.UDP.Set(&sender.udp);
    manager.SetLogger(logger);
  }
  Manager manager;
  RecordingSender sender;
  std::shared_ptr<testing::LineLogger> logger = std::make_shared<testing::LineLogger>();
};

TEST_F(MediaTest, ProgramListRequestBytes) {
  ASSERT_FALSE(manager.GetMediaServerPrograms("192.168.1.20", 5100));
  ASSERT_EQ(sender.frames.size(), 1u);
  EXPECT_EQ(sender.extras[0], (model::Extra{.Port = 5100, .IP = "192.168.1.20"}));
  const Bytes want =
      Prefixed({0xCC, 0x55, 0xCC, 0x55, 0x00, 0x00, 0x01, 0x01, 0x02, 0x00, 0x04, 0x00}, 129, {});
  ASSERT_EQ(want.size(), 84u);
  EXPECT_EQ(sender.Datagram(0), want);
}

TEST_F(MediaTest, ControlRequestBytes) {
  struct Case {
    int64_t option;
    std::vector<int64_t> ids;
    uint16_t tag;
    Bytes value;
  };
  const Case cases[] = {
      {api::ProgramTake, {7}, 131, {7, 0, 0, 0}},
      {api::ProgramCut, {7}, 132, {7, 0, 0, 0}},
      {api::ProgramTBar, {1, 258}, 132, {1, 0, 0, 0, 2, 1, 0, 0}},
      {api::ProgramSelected, {0x100000002LL}, 130, {2, 0, 0, 0}},  // the low 32 bits
  };
  for (const Case& c : cases) {
    sender.frames.clear();
    ASSERT_FALSE(manager.ControlMediaPrograms(c.option, "10.0.0.5", 6000, c.ids)) << c.option;
    ASSERT_EQ(sender.frames.size(), 1u);
    const auto n = static_cast<uint8_t>(4 + c.value.size());
    EXPECT_EQ(sender.Datagram(0),
              Prefixed({0xCC, 0x55, 0xCC, 0x55, 0x00, 0x00, 0x01, 0x01, 0x02, 0x00, n, 0x00}, c.tag,
                       c.value))
        << c.option;
    EXPECT_GE(logger->Count("send to media server IP[10.0.0.5] code " + std::to_string(c.tag) +
                            " success "),
              1u);
  }
}

TEST_F(MediaTest, ControlRefusesUnknownOptionsAndSendsNothingWithoutIds) {
  for (int64_t option : {0, 5, -1}) {
    zel::Error err = manager.ControlMediaPrograms(option, "10.0.0.5", 6000, {1});
    EXPECT_EQ(err.Text(), "illegal operation: " + std::to_string(option));
  }
  EXPECT_FALSE(manager.ControlMediaPrograms(api::ProgramTake, "10.0.0.5", 6000, {}));
  EXPECT_TRUE(sender.frames.empty());
}

TEST_F(MediaTest, SendFailuresAreWrapped) {
  sender.fail = zel::Error("quorin send message failed");
  EXPECT_EQ(manager.GetMediaServerPrograms("1.2.3.4", 1).Text(),
            "get media server IP[1.2.3.4] programs failed:quorin send message failed");
  EXPECT_EQ(manager.ControlMediaPrograms(api::ProgramTake, "1.2.3.4", 1, {3}).Text(),
            "send to media server code[131] IP[1.2.3.4]  error quorin send message failed");
}

TEST_F(MediaTest, HandleMessageAnswersNothingButUnknownTypes) {
  auto command = zel::AllocMessage(zel::kMessageTypeCommand, 1080, int64_t{1});
  zel::Reply r = manager.HandleMessage(*command);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value(), nullptr);
  auto other = zel::AllocMessage(7, 1);
  EXPECT_EQ(manager.HandleMessage(*other).error().Text(), "message type is not defined");
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::media
