#include "corvane/common/protocol/udp/frame.h"

#include <gtest/gtest.h>

#include "corvane/common/protocol/binary/checksum.h"

namespace corvane::protocol::udp {
namespace {

// A request with one byte of data and its reply with two, as the processors'
// records are laid out.
struct IOStateReq {
  std::uint8_t Index = 0;
};
struct SourceTiming {
  std::uint8_t InterfaceID = 0;
  std::uint16_t HTotal = 0;
  std::uint16_t HActive = 0;
  friend bool operator==(const SourceTiming&, const SourceTiming&) = default;
};
struct NotFixed {
  std::string Name;
};

// The main MCU request with one body of code 0xF1001000 and no data,
// sequence number 2.
const Bytes kExampleRequest = {0x55, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x16, 0x00, 0x41,
                               0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x10, 0x00, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x02};

// The bytes a processor would send: the receive delimiter and a fresh sum.
Bytes AsReply(Bytes frame) {
  frame[0] = 0xBB;
  frame[1] = 0x55;
  const std::uint16_t sum = binary::Sum16(ByteView(frame).first(frame.size() - 2));
  frame[frame.size() - 2] = static_cast<std::uint8_t>(sum);
  frame[frame.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
  return frame;
}

Bytes Reply(std::uint16_t seq, const std::vector<FrameRequestBody>& bodies) {
  Frame f;
  f.Head.FrameSeqNumber = seq;
  f.Head.FrameType = 1;
  f.FrameBody = {.Mix = 0x11, .DeviceType = 1, .DeviceIndex = 0, .Group = 0};
  f.RequestBody = bodies;
  auto bytes = EncodeUDPFrame(f);
  EXPECT_TRUE(bytes.ok());
  return AsReply(*bytes);
}

FrameRequestBody Body(std::uint32_t code, std::uint16_t error_code, Bytes data) {
  FrameRequestBody b;
  b.CommandCode = code;
  b.ErrorCode = error_code;
  b.UserDataLength = static_cast<std::uint16_t>(data.size());
  b.Data = std::move(data);
  return b;
}

TEST(DeviceFrameTest, ExampleRequestEncodesExactly) {
  FrameSequence().Set(1);
  auto bodies = EncodeFrameRequestBody(0xF1001000, Bytes{});  // no data
  ASSERT_TRUE(bodies.ok());
  const Frame frame = GenerateFrame({.Code = 0xF1001000,
                                     .DeviceType = DeviceTypeOfMCU,
                                     .DeviceIndex = DeviceIndexOfMainMCU,
                                     .PackageMode = Read,
                                     .IsNeedReply = Need},
                                    std::move(*bodies));
  EXPECT_EQ(frame.Head.FrameSeqNumber, 2);
  auto bytes = EncodeUDPFrame(frame);
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  EXPECT_EQ(*bytes, kExampleRequest);
}

TEST(DeviceFrameTest, ExampleAsReplyDecodes) {
  Frame f;
  ASSERT_TRUE(DecodeUDPFrame(AsReply(kExampleRequest), f));
  EXPECT_EQ(f.Head.FrameDelimiter, FrameResponseDelimiter);
  EXPECT_EQ(f.Head.FrameSeqNumber, 2);
  EXPECT_EQ(f.Head.FrameLength, 22);
  EXPECT_EQ(f.FrameBody, (FrameBody{.Mix = 0x41, .DeviceType = 1, .DeviceIndex = 0, .Group = 0}));
  ASSERT_EQ(f.RequestBody.size(), 1u);
  EXPECT_EQ(f.RequestBody[0], Body(0xF1001000, 0, {}));
  EXPECT_EQ(GetErrorCode(f), 0);
}

TEST(DeviceFrameTest, FpgaBodiesCarryTheirDataLength) {
  auto make = [](std::int64_t device) {
    std::vector<FrameRequestBody> bodies = {Body(0x000A0000, 0, {1, 2, 3, 4, 5, 6})};
    return GenerateFrame({.DeviceType = device}, std::move(bodies));
  };
  EXPECT_EQ(make(DeviceTypeOfFPGA).RequestBody[0].ErrorCode, 6);
  EXPECT_EQ(make(DeviceTypeOfMCU).RequestBody[0].ErrorCode, 0);
  const Frame fpga = make(DeviceTypeOfFPGA);
  EXPECT_EQ(fpga.FrameBody.Mix, 0);
  const Frame write = GenerateFrame(
      {.DeviceType = DeviceTypeOfMCU, .DeviceIndex = 2, .PackageMode = Write, .IsNeedReply = Need},
      {});
  EXPECT_EQ(write.FrameBody.Mix, 0x61);
  EXPECT_EQ(write.FrameBody.DeviceIndex, 2);
}

TEST(DeviceFrameTest, RequestBodiesFromRecords) {
  auto req = EncodeFrameRequestBody(0xF1001000, IOStateReq{.Index = 3});
  ASSERT_TRUE(req.ok());
  ASSERT_EQ(req->size(), 1u);
  EXPECT_EQ(req->at(0), Body(0xF1001000, 0, {3}));

  const Bytes packet(1024, 0xA5);
  auto upgrade = EncodeFrameRequestBody(UpgradePacketCommandCode, packet);
  ASSERT_TRUE(upgrade.ok());
  EXPECT_EQ(upgrade->at(0).UserDataLength, 1024);
  EXPECT_EQ(upgrade->at(0).Data, packet);
  auto list = EncodeFrameRequestBody(UpgradePacketCommandCode, zel::Bytes{1, 2, 3});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->at(0).Data, (Bytes{1, 2, 3}));
  auto not_bytes = EncodeFrameRequestBody(UpgradePacketCommandCode, IOStateReq{.Index = 3});
  ASSERT_TRUE(not_bytes.ok());
  EXPECT_TRUE(not_bytes->at(0).Data.empty());

  auto bad = EncodeFrameRequestBody(0x01000300, NotFixed{"x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(),
            "EncodeFrameRequestBody failed,err value has no fixed-size binary layout");
}

TEST(DeviceFrameTest, DecodeUserDataReadsRecordAndIgnoresTheRest) {
  SourceTiming t;
  ASSERT_FALSE(DecodeUserData(Bytes{1, 0x02, 0x01, 0x04, 0x03, 0xEE}, t));
  EXPECT_EQ(t, (SourceTiming{1, 0x0102, 0x0304}));
  zel::Error err = DecodeUserData(Bytes{1, 2}, t);
  EXPECT_EQ(err.Text(), "DecodeUserData error: unexpected EOF ");
}

TEST(DeviceFrameTest, GetErrorCodeFolds) {
  Frame f;
  EXPECT_EQ(GetErrorCode(f), InvalidErrorCode);
  f.RequestBody = {Body(1, 0x0001, {}), Body(2, 0x0100, {})};
  EXPECT_EQ(GetErrorCode(f), 0x0101);
  ASSERT_TRUE(DecodeUDPFrame(Reply(9, f.RequestBody), f));
  EXPECT_EQ(GetErrorCode(f), 0x0101);
}

TEST(DeviceFrameTest, TwoBodiesRoundTrip) {
  const std::vector<FrameRequestBody> bodies = {Body(0xF3010000, 0, {1, 2, 3}),
                                                Body(0xF3020000, 5, {4})};
  Frame f;
  ASSERT_TRUE(DecodeUDPFrame(Reply(7, bodies), f));
  EXPECT_EQ(f.RequestBody, bodies);
  EXPECT_EQ(f.Head.FrameLength, 12 + 8 + 3 + 8 + 1 + 2);
  EXPECT_EQ(f.FrameBody.Mix & (1 << ReportBit), 1 << ReportBit);
}

TEST(DeviceFrameTest, BrokenDatagramsAreRejected) {
  const Bytes good = AsReply(kExampleRequest);
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes bad_sum = good;
  bad_sum.back() ^= 1;
  Bytes send_delimiter = kExampleRequest;  // 55 BB: a frame of our own
  Bytes no_body = Reply(1, {});
  Bytes long_body = good;  // UserDataLength 1 where no data byte stands
  long_body[28] = 1;
  long_body = AsReply(long_body);
  Bytes past_end = good;  // UserDataLength pointing far past the datagram
  past_end[28] = 0xFF;
  past_end[29] = 0xFF;
  past_end = AsReply(past_end);
  const Case cases[] = {
      {"empty", {}},
      {"short head", Bytes(good.begin(), good.begin() + 9)},
      {"head without body head", AsReply(Bytes(good.begin(), good.begin() + 14))},
      {"body head reaching into the checksum", AsReply(Bytes(good.begin(), good.begin() + 22))},
      {"head only", AsReply(Bytes(good.begin(), good.begin() + 10))},
      {"wrong delimiter", send_delimiter},
      {"wrong sum", bad_sum},
      {"no request body", no_body},
      {"data into the checksum", long_body},
      {"data past the end", past_end},
  };
  for (const Case& c : cases) {
    Frame f;
    EXPECT_FALSE(DecodeUDPFrame(c.data, f)) << c.name;
    EXPECT_TRUE(f.RequestBody.empty()) << c.name;
  }
}

TEST(DeviceFrameTest, TrailingPartialHeadEndsTheList) {
  // One good body, then six stray bytes before the checksum: the body is kept.
  Bytes frame = AsReply(kExampleRequest);
  frame.insert(frame.end() - 2, {1, 2, 3, 4, 5, 6});
  Frame f;
  ASSERT_TRUE(DecodeUDPFrame(AsReply(frame), f));
  EXPECT_EQ(f.RequestBody.size(), 1u);
}

TEST(DeviceFrameTest, OversizedFramesFailToEncode) {
  Frame f;
  f.RequestBody = {Body(1, 0, Bytes(0xFFFF - 22, 0))};
  EXPECT_TRUE(EncodeUDPFrame(f).ok());  // 12 + 8 + 65513 + 2 = 65535
  f.RequestBody[0].Data.push_back(0);
  EXPECT_FALSE(EncodeUDPFrame(f).ok());
  f.RequestBody = {Body(1, 0, Bytes(0x10000, 0))};
  EXPECT_FALSE(EncodeUDPFrame(f).ok());
  EXPECT_FALSE(EncodeFrameRequestBody(UpgradePacketCommandCode, Bytes(0x10000, 0)).ok());
}

TEST(DeviceFrameTest, SequenceWrapsFromFFFEToOne) {
  FrameSequence().Set(0xFFFD);
  EXPECT_EQ(GenerateFrame({}, {}).Head.FrameSeqNumber, 0xFFFE);
  EXPECT_EQ(GenerateFrame({}, {}).Head.FrameSeqNumber, 1);
  EXPECT_EQ(GenerateFrame({}, {}).Head.FrameSeqNumber, 2);
}

}  // namespace
}  // namespace corvane::protocol::udp
