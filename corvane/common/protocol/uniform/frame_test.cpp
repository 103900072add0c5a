#include "corvane/common/protocol/uniform/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "zel/json.h"

namespace corvane::protocol::uniform {
namespace {

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The heartbeat (tag 0, data {}, empty source and serial number, seq 0) as
// the first frame of a process writes it: sequence number 2.
const Bytes kHeartbeat = Cat({
    {0x5A, 0x45, 0x50, 0x48, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x39, 0x00, 0xA9, 0x12, 0x59, 0x72},  // head
    {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},        // body head
    {0x01, 0x21, 0x10, 0x00, 0x00, 0x00, 0x1D, 0x00},                    // header TLV
    Text(R"({"seq":0,"sn":"","source":""})"),
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00},  // data TLV
    Text("{}"),
});

model::DataChangeWarp Heartbeat() {
  model::DataChangeWarp msg;
  msg.Tag = 0;
  msg.Data = zel::json::Object{};
  return msg;
}

// The data TLV's user data as Decode hands it back.
std::string DataText(const model::DataChangeWarp& msg) { return msg.Data.AsString(); }

// A frame as a peer would build it, from the public building blocks.
Bytes Frame(std::uint32_t header_code, std::string_view header, std::uint32_t tag,
            std::string_view data) {
  const Bytes h = Text(header), d = Text(data);
  const Bytes tlvs =
      Cat({MakeTLVRequestBody(header_code, 0, static_cast<std::uint16_t>(h.size()), h),
           MakeTLVRequestBody(tag, 0, static_cast<std::uint16_t>(d.size()), d)});
  auto frame = MakeUniformData(MakeFrameBody(tlvs, 1, 0));
  EXPECT_TRUE(frame.ok());
  return *frame;
}

TEST(UniformFrameTest, HeartbeatEncodesExactly) {
  FrameSequence().Set(1);
  auto frame = Encode(Heartbeat());
  ASSERT_TRUE(frame.ok()) << frame.error().Text();
  EXPECT_EQ(frame->size(), 79u);
  EXPECT_EQ(*frame, kHeartbeat);
}

TEST(UniformFrameTest, HeartbeatDecodes) {
  auto msg = Decode(kHeartbeat);
  ASSERT_TRUE(msg.ok()) << msg.error().Text();
  EXPECT_EQ(msg->Tag, 0u);
  EXPECT_EQ(DataText(*msg), "{}");
  EXPECT_EQ(msg->Source, "");
  EXPECT_EQ(msg->SN, "");
  EXPECT_EQ(msg->Seq, 0);
  EXPECT_EQ(CheckUniformHead(kHeartbeat), std::optional<std::size_t>(79));
}

TEST(UniformFrameTest, MessageRoundTrip) {
  model::DataChangeWarp msg;
  msg.Source = "Corvane";
  msg.Seq = 42;
  msg.SN = "SN<1>&";
  msg.Tag = 0x10130D;
  msg.Data = zel::json::Object{{"b", 1}, {"a", "x<y"}};
  auto frame = Encode(msg);
  ASSERT_TRUE(frame.ok());
  // Header members sorted by key, <>& escaped; data members in their order.
  const std::string bytes(frame->begin(), frame->end());
  EXPECT_NE(bytes.find(R"({"seq":42,"sn":"SN\u003c1\u003e\u0026","source":"Corvane"})"),
            std::string::npos);

  auto back = Decode(*frame);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->Source, "Corvane");
  EXPECT_EQ(back->Seq, 42);
  EXPECT_EQ(back->SN, "SN<1>&");
  EXPECT_EQ(back->Tag, 0x10130Du);
  EXPECT_EQ(DataText(*back), R"({"b":1,"a":"x\u003cy"})");
}

struct Light {
  std::int64_t Index = 0;
  zel::Bytes Raw;
  bool operator==(const Light&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &Light::Index, "index"),
                      zel::Field("Raw", &Light::Raw, "raw")};
  }
};

TEST(UniformFrameTest, RecordDataThroughJSONValue) {
  model::DataChangeWarp msg;
  msg.Tag = 0x101307;
  msg.Data = zel::json::ToValue(Light{.Index = 3, .Raw = zel::Bytes{1, 2}});
  auto frame = Encode(msg);
  ASSERT_TRUE(frame.ok());
  auto back = Decode(*frame);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(DataText(*back), R"({"index":3,"raw":"AQI="})");
  Light light;
  ASSERT_FALSE(zel::json::Unmarshal(DataText(*back), light));
  EXPECT_EQ(light, (Light{.Index = 3, .Raw = zel::Bytes{1, 2}}));
}

TEST(UniformFrameTest, AgentHeaderCodeAndTrailingBytes) {
  Bytes frame = Frame(HeaderCommandCodeOfAgents, R"({"seq":3,"sn":"","source":"Mirelk"})", 0x10001,
                      R"({"k":1})");
  frame.insert(frame.end(), {0xDE, 0xAD});  // ignored
  auto msg = Decode(frame);
  ASSERT_TRUE(msg.ok()) << msg.error().Text();
  EXPECT_EQ(msg->Source, "Mirelk");
  EXPECT_EQ(msg->Seq, 3);
  EXPECT_EQ(msg->Tag, 0x10001u);
  EXPECT_EQ(DataText(*msg), R"({"k":1})");
}

TEST(UniformFrameTest, DamagedFramesFailTheCheck) {
  struct Case {
    const char* name;
    std::size_t at;  // byte changed; SIZE_MAX: cut by one byte instead
  };
  const Case cases[] = {
      {"cut short by one byte", SIZE_MAX},
      {"delimiter", 1},
      {"Dst", 6},
      {"head checksum", 20},
      {"body byte", 50},
  };
  for (const Case& c : cases) {
    Bytes frame = kHeartbeat;
    if (c.at == SIZE_MAX) {
      frame.pop_back();
    } else {
      frame[c.at] ^= 0x01;
    }
    EXPECT_FALSE(CheckUniformHead(frame)) << c.name;
    EXPECT_FALSE(DecodeUniformFrameToTLV(frame)) << c.name;
    auto msg = Decode(frame);
    ASSERT_FALSE(msg.ok()) << c.name;
    EXPECT_EQ(msg.error().Text(), "invalid uniform data header") << c.name;
  }
  for (std::size_t n = 0; n < FrameHeadSize; ++n) {
    EXPECT_FALSE(CheckUniformHead(ByteView(kHeartbeat).first(n))) << n;
  }
}

TEST(UniformFrameTest, MissingOrBrokenTLVs) {
  const std::string header = R"({"seq":0,"sn":"","source":""})";
  const Bytes h = Text(header);
  auto header_only =
      MakeUniformData(MakeFrameBody(MakeTLVRequestBody(HeaderCommandCode, 0, 29, h), 1, 0));
  ASSERT_TRUE(header_only.ok());
  EXPECT_EQ(Decode(*header_only).error().Text(), "get data tlv header failed");

  auto empty_body = MakeUniformData(MakeFrameBody({}, 1, 0));
  EXPECT_EQ(Decode(*empty_body).error().Text(), "get header tlv header failed");
  EXPECT_FALSE(DecodeUniformFrameToTLV(*empty_body));

  // A header length pointing past the frame's end.
  auto past_end =
      MakeUniformData(MakeFrameBody(MakeTLVRequestBody(HeaderCommandCode, 0, 500, h), 1, 0));
  EXPECT_EQ(Decode(*past_end).error().Text(), "get header tlv header failed");
  EXPECT_FALSE(DecodeUniformFrameToTLV(*past_end));

  // A data length pointing past the frame's end.
  const Bytes tlvs = Cat(
      {MakeTLVRequestBody(HeaderCommandCode, 0, 29, h), MakeTLVRequestBody(0, 0, 3, Text("{}"))});
  EXPECT_EQ(Decode(*MakeUniformData(MakeFrameBody(tlvs, 1, 0))).error().Text(),
            "get data tlv header failed");

  auto bad_json = Decode(Frame(HeaderCommandCode, R"({"seq":)", 0, "{}"));
  EXPECT_FALSE(bad_json.ok());
  EXPECT_NE(bad_json.error().Text(), "");
}

TEST(UniformFrameTest, FirstTLVAndTheRest) {
  auto tlv = DecodeUniformFrameToTLV(kHeartbeat);
  ASSERT_TRUE(tlv);
  EXPECT_EQ(tlv->CommandCode, HeaderCommandCode);
  EXPECT_EQ(tlv->ErrorCode, 0);
  EXPECT_EQ(tlv->UserDataLength, 29);
  EXPECT_EQ(tlv->Rest.size(), 79u - 40u);  // to the end, not cut to the TLV

  const Bytes d = Text("{}");
  Bytes body = MakeTLVRequestBody(0x10001, 0xFFFF, 2, d);
  auto frame = MakeUniformData(MakeFrameBody(body, 1, 0));
  tlv = DecodeUniformFrameToTLV(*frame);
  ASSERT_TRUE(tlv);
  EXPECT_EQ(tlv->ErrorCode, 0xFFFF);
}

TEST(UniformFrameTest, OversizedBodiesFailToEncode) {
  EXPECT_TRUE(MakeUniformData(Bytes(0xFFFF, 0)).ok());
  EXPECT_FALSE(MakeUniformData(Bytes(0x10000, 0)).ok());
  model::DataChangeWarp msg;
  msg.Data = std::string(0x10000, 'a');
  EXPECT_FALSE(Encode(msg).ok());
}

TEST(UniformFrameTest, SequenceWrapsFrom7FFFFFFEToOne) {
  FrameSequence().Set(0x7FFFFFFD);
  auto seq = [] {
    const Bytes body = MakeFrameBody({}, 1, 0);
    return static_cast<std::uint32_t>(body[0] | body[1] << 8 | body[2] << 16 | body[3] << 24);
  };
  EXPECT_EQ(seq(), 0x7FFFFFFEu);
  EXPECT_EQ(seq(), 1u);
  EXPECT_EQ(seq(), 2u);
}

}  // namespace
}  // namespace corvane::protocol::uniform
