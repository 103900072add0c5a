#include "corvane/common/protocol/quorin/frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::protocol::quorin {
namespace {

Bytes Head(std::uint16_t seq, std::uint16_t content_length) {
  return {0xCC,
          0x55,
          0xCC,
          0x55,
          0x00,
          0x00,
          0x01,
          0x01,
          static_cast<std::uint8_t>(seq),
          static_cast<std::uint8_t>(seq >> 8),
          static_cast<std::uint8_t>(content_length),
          static_cast<std::uint8_t>(content_length >> 8)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kPrefix = Cat({{0xFF, 0x00, 0x40, 0x00}, Bytes(64, 0)});

TEST(MediaFrameTest, ExampleRequestEncodesExactly) {
  FrameSequence().Set(1);
  model::TLVFrame request{.Head = {},
                          .Data = MakeRequestContents({.Tag = 129, .Length = 0, .Value = {}})};
  auto bytes = EncodeUDPFrame(request);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 84u);
  EXPECT_EQ(*bytes, Cat({Head(2, 4), kPrefix, {0x81, 0x00, 0x00, 0x00}}));

  // With a four-byte value ContentLength is 8 and the frame 88 bytes; the
  // content's own Length field is not what is written.
  request.Data = MakeRequestContents({.Tag = 3, .Length = 99, .Value = zel::Bytes{1, 2, 3, 4}});
  bytes = EncodeUDPFrame(request);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, Cat({Head(3, 8), kPrefix, {0x03, 0x00, 0x04, 0x00, 1, 2, 3, 4}}));
}

TEST(MediaFrameTest, FrameWithoutContents) {
  FrameSequence().Set(7);
  auto bytes = EncodeUDPFrame({});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, Head(8, 0));
}

TEST(MediaFrameTest, DecodesContentsInOrder) {
  // A foreign magic is not checked.
  Bytes data = Cat({Head(5, 6), {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB}, {0x06, 0x00, 0x00, 0x00}});
  data[0] = 0x00;
  model::TLVFrame f;
  ASSERT_TRUE(DecodeUDPFrame(data, f));
  EXPECT_EQ(f.Head, (model::Head{.Delimiter = 0x55CC5500,
                                 .PacketType = 0,
                                 .ProtocolVersion = 0x0101,
                                 .Sequence = 5,
                                 .ContentLength = 6}));
  ASSERT_EQ(f.Data.size(), 2u);
  EXPECT_EQ(f.Data[0], (model::Content{.Tag = 1, .Length = 2, .Value = zel::Bytes{0xAA, 0xBB}}));
  EXPECT_EQ(f.Data[1], (model::Content{.Tag = 6, .Length = 0, .Value = zel::Bytes::Empty()}));
}

TEST(MediaFrameTest, ShortAndOverlongDatagrams) {
  model::TLVFrame f;
  EXPECT_TRUE(DecodeUDPFrame(Head(1, 0), f));
  EXPECT_TRUE(f.Data.empty());
  EXPECT_FALSE(DecodeUDPFrame(Bytes(11, 0), f));
  EXPECT_FALSE(DecodeUDPFrame(Cat({Head(1, 0), {0x01}}), f));
  EXPECT_FALSE(DecodeUDPFrame(Cat({Head(1, 0), {0x01, 0x00, 0x02}}), f));
  // A value length pointing past the end of the datagram.
  EXPECT_FALSE(DecodeUDPFrame(Cat({Head(1, 0), {0x01, 0x00, 0x05, 0x00, 1, 2, 3, 4}}), f));
  EXPECT_TRUE(f.Data.empty());
}

TEST(MediaFrameTest, OversizedValuesFailToEncode) {
  model::TLVFrame f{.Head = {},
                    .Data = {{.Tag = 1, .Length = 0, .Value = zel::Bytes(Bytes(0xFFFB, 0))}}};
  EXPECT_TRUE(EncodeUDPFrame(f).ok());  // ContentLength 4 + 65531 = 65535
  f.Data[0].Value.push_back(0);
  EXPECT_FALSE(EncodeUDPFrame(f).ok());
  f.Data[0].Value.resize(0x10000);
  EXPECT_FALSE(EncodeUDPFrame(f).ok());
}

TEST(MediaFrameTest, DetectionAnswerAsText) {
  QuorinByteDetection raw;
  const char host[] = {'a', 0, 'b', 0, 'c'};
  std::memcpy(raw.HostName.data(), host, sizeof(host));
  std::memcpy(raw.IP.data(), "192.168.0.7", 11);
  raw.SoftName[0] = 0xE9;  // é as one byte
  std::memcpy(raw.SoftVersion.data(), "V1.2", 4);
  binary::ByteWriter w;
  ASSERT_FALSE(binary::WriteFixed(w, raw));
  ASSERT_EQ(w.Size(), 144u);

  const model::QuorinDetectionInfo info = DecodeOnlineOfflineData(w.View());
  EXPECT_EQ(info, (model::QuorinDetectionInfo{.HostName = "abc",
                                              .IP = "192.168.0.7",
                                              .SoftName = "\xC3\xA9",
                                              .SoftVersion = "V1.2",
                                              .Port = 0}));
  EXPECT_EQ(DecodeOnlineOfflineData(w.View().first(143)), model::QuorinDetectionInfo{});
}

TEST(MediaFrameTest, ProgramLists) {
  static_assert(binary::FixedSize<QuorinProgram> == 141);
  QuorinProgram a{
      .ProgramCount = 2, .ProgramIndex = 0, .ProgramID = 11, .ProgramName = {}, .IsEmpty = 1};
  QuorinProgram b{
      .ProgramCount = 2, .ProgramIndex = 1, .ProgramID = 12, .ProgramName = {}, .IsEmpty = 0};
  std::memcpy(a.ProgramName.data(), "intro", 5);
  binary::ByteWriter w;
  ASSERT_FALSE(binary::WriteFixed(w, a));
  ASSERT_FALSE(binary::WriteFixed(w, b));
  Bytes value = std::move(w).Take();
  ASSERT_EQ(value.size(), 282u);
  EXPECT_EQ(value[8], 11);   // ProgramID at offset 8
  EXPECT_EQ(value[140], 1);  // IsEmpty at offset 140

  for (std::size_t extra : {0, 18}) {
    Bytes v = value;
    v.resize(value.size() + extra, 0x77);
    auto programs = DecodeQuorinProgramData(v);
    ASSERT_TRUE(programs.ok());
    EXPECT_EQ(*programs, (std::vector<QuorinProgram>{a, b})) << extra;
  }
  auto none = DecodeQuorinProgramData({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(MediaFrameTest, ProgramIDs) {
  auto ids = DecodeQuorinProgramIDs(Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{1, 0xFFFFFFFF}));
  auto bad = DecodeQuorinProgramIDs(Bytes(6, 0));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "wrong data length: 6, the value must be a multiple of 4");
  auto empty = DecodeQuorinProgramIDs({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(MediaFrameTest, DecodeContentDataErrorText) {
  QuorinProgram p;
  EXPECT_EQ(DecodeContentData(Bytes(10, 0), p).Text(), "DecodeUserData error: unexpected EOF ");
}

TEST(MediaFrameTest, SequenceWrapsFromFFFEToOne) {
  FrameSequence().Set(0xFFFD);
  auto seq = [] {
    auto bytes = EncodeUDPFrame({});
    return static_cast<int>((*bytes)[8] | (*bytes)[9] << 8);
  };
  EXPECT_EQ(seq(), 0xFFFE);
  EXPECT_EQ(seq(), 1);
  EXPECT_EQ(seq(), 2);
}

}  // namespace
}  // namespace corvane::protocol::quorin
