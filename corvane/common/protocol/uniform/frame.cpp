#include "corvane/common/protocol/uniform/frame.h"

#include <map>
#include <string>

#include "corvane/common/protocol/binary/checksum.h"
#include "corvane/common/protocol/binary/layout.h"
#include "zel/json.h"
#include "zel/logger.h"

namespace corvane::protocol::uniform {
namespace {

constexpr std::size_t kMaxBody = 0xFFFF;
// Bytes of the head covered by HeadChecksum (delimiter through BodyChecksum).
constexpr std::size_t kHeadCovered = FrameHeadSize - 2;

static_assert(binary::FixedSize<FrameHead> == FrameHeadSize);
static_assert(binary::FixedSize<FrameType1BodyHead> == BodyHeadSize);
static_assert(binary::FixedSize<TLVRequestHead> == TLVHeadSize);

// Reads the TLV head at `offset` of `frame`; logged on failure.
bool GetTLVHead(ByteView frame, std::size_t offset, TLVRequestHead& head) {
  binary::ByteReader r(offset <= frame.size() ? frame.subspan(offset) : ByteView{});
  if (zel::Error err = binary::ReadFixed(r, head)) {
    zel::DefaultLogger().Error("read request body data error: %s ", err);
    return false;
  }
  return true;
}

// The user data of the TLV whose head ends at `offset`; false (logged) when
// it is not wholly inside `frame`.
bool GetUserData(ByteView frame, std::size_t offset, const TLVRequestHead& head, ByteView& data) {
  binary::ByteReader r(frame.subspan(offset));
  if (!r.View(head.UserDataLength, data)) {
    zel::DefaultLogger().Error("read request body data error: %s ", r.error());
    return false;
  }
  return true;
}

void PutTLVHead(binary::ByteWriter& w, std::uint32_t code, std::uint16_t error_code,
                std::uint16_t length) {
  w.Put(code);
  w.Put(error_code);
  w.Put(length);
}

void PutFrameHead(binary::ByteWriter& w, ByteView body) {
  const std::size_t start = w.Size();
  w.Put(FrameDelimiter);
  w.Put(std::uint8_t{0});   // PriorityAndVersion
  w.Put(std::uint8_t{1});   // FrameType
  w.Put(std::uint32_t{0});  // Dst
  w.Put(std::uint32_t{0});  // Src
  w.Put(std::uint16_t{0});  // TunnelID
  w.Put(static_cast<std::uint16_t>(body.size()));
  w.Put(binary::Crc16X25(body));
  w.Put(binary::Crc16X25(w.View().subspan(start, kHeadCovered)));
}

// The header TLV's object, built from a map: members sorted by key.
zel::Result<std::string> HeaderJSON(const model::DataChangeWarp& message) {
  const std::map<std::string, zel::json::Value> header = {
      {"seq", message.Seq}, {"sn", message.SN}, {"source", message.Source}};
  return zel::json::TryMarshal(header);
}

ByteView AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

zel::Error TooLong(std::size_t body) {
  return zel::Errorf("uniform frame body of %d bytes does not fit its 16-bit length (at most %d)",
                     body, kMaxBody);
}

}  // namespace

binary::SequenceCounter<std::uint32_t>& FrameSequence() {
  static binary::SequenceCounter<std::uint32_t> counter(seqIDLimit);
  return counter;
}

std::uint16_t CalculateCRC16(ByteView data) noexcept { return binary::Crc16X25(data); }

Bytes MakeTLVRequestBody(std::uint32_t command_code, std::uint16_t error_code,
                         std::uint16_t user_data_length, ByteView user_data) {
  binary::ByteWriter w(TLVHeadSize + user_data.size());
  PutTLVHead(w, command_code, error_code, user_data_length);
  w.PutBytes(user_data);
  return std::move(w).Take();
}

Bytes MakeFrameBody(ByteView request_bodies, std::uint16_t total_packet_num,
                    std::uint16_t packet_index) {
  binary::ByteWriter w(BodyHeadSize + request_bodies.size());
  w.Put(FrameSequence().Next());
  w.Put(total_packet_num);
  w.Put(packet_index);
  w.Put(std::uint8_t{0});  // RequestBodyType
  w.Put(std::uint8_t{0});  // Reserved
  w.PutBytes(request_bodies);
  return std::move(w).Take();
}

zel::Result<Bytes> MakeUniformData(ByteView body) {
  if (body.size() > kMaxBody) return TooLong(body.size());
  binary::ByteWriter w(FrameHeadSize + body.size());
  PutFrameHead(w, body);
  w.PutBytes(body);
  return std::move(w).Take();
}

zel::Result<Bytes> Encode(const model::DataChangeWarp& message) {
  return Encode(message, HeaderCommandCode);
}

zel::Result<Bytes> Encode(const model::DataChangeWarp& message, std::uint32_t header_code) {
  zel::Result<std::string> header = HeaderJSON(message);
  if (!header) return header.error();
  zel::Result<std::string> data = zel::json::TryMarshal(message.Data);
  if (!data) return data.error();

  const std::size_t body = BodyHeadSize + 2 * TLVHeadSize + header->size() + data->size();
  if (body > kMaxBody) return TooLong(body);

  // One buffer, written in place: the frame head goes in front of the body
  // once the body and its checksum are known.
  binary::ByteWriter w(FrameHeadSize + body);
  w.PutZeros(FrameHeadSize);
  w.Put(FrameSequence().Next());
  w.Put(std::uint16_t{1});  // TotalPacketNum
  w.Put(std::uint16_t{0});  // PacketIndex
  w.Put(std::uint8_t{0});   // RequestBodyType
  w.Put(std::uint8_t{0});   // Reserved
  PutTLVHead(w, header_code, 0, static_cast<std::uint16_t>(header->size()));
  w.PutBytes(AsBytes(*header));
  PutTLVHead(w, message.Tag, 0, static_cast<std::uint16_t>(data->size()));
  w.PutBytes(AsBytes(*data));

  Bytes out = std::move(w).Take();
  binary::ByteWriter head(FrameHeadSize);
  PutFrameHead(head, ByteView(out).subspan(FrameHeadSize));
  std::copy(head.View().begin(), head.View().end(), out.begin());
  return out;
}

std::optional<std::size_t> CheckUniformHead(ByteView frame) {
  zel::ILogger& log = zel::DefaultLogger();
  binary::ByteReader r(frame);
  FrameHead head;
  if (zel::Error err = binary::ReadFixed(r, head)) {
    log.Error(" read uniform data error: %s", err);
    return std::nullopt;
  }
  if (head.FrameDelimiter != FrameDelimiter) {
    log.Error(" uniform check pack head error, expect: %d , in fact: %d", FrameDelimiter,
              head.FrameDelimiter);
    return std::nullopt;
  }
  const std::size_t length = FrameHeadSize + head.FrameLength;
  if (frame.size() < length) {
    log.Error(" recv data length( %d) is less than proto data length( %d)", frame.size(), length);
    return std::nullopt;
  }
  const std::uint16_t head_crc = binary::Crc16X25(frame.first(kHeadCovered));
  if (head_crc != head.HeadChecksum) {
    log.Error("check frame head checksum error. expect : %d , in fact : %d", head_crc,
              head.HeadChecksum);
    return std::nullopt;
  }
  const std::uint16_t body_crc = binary::Crc16X25(frame.subspan(FrameHeadSize, head.FrameLength));
  if (body_crc != head.BodyChecksum) {
    log.Error(" check body checksum error \xEF\xBC\x9A cal ret: %d , recv checksum: %d ", body_crc,
              head.BodyChecksum);
    return std::nullopt;
  }
  return length;
}

std::optional<FirstTLV> DecodeUniformFrameToTLV(ByteView frame) {
  if (!CheckUniformHead(frame)) return std::nullopt;
  TLVRequestHead head;
  if (!GetTLVHead(frame, FirstTLVOffset, head)) return std::nullopt;
  ByteView rest = frame.subspan(FirstTLVOffset + TLVHeadSize);
  ByteView data;
  if (!GetUserData(frame, FirstTLVOffset + TLVHeadSize, head, data)) return std::nullopt;
  return FirstTLV{.CommandCode = head.CommandCode,
                  .ErrorCode = static_cast<std::uint16_t>(head.ErrorCode),
                  .UserDataLength = head.UserDataLength,
                  .Rest = rest};
}

zel::Result<model::DataChangeWarp> Decode(ByteView frame) {
  const std::optional<std::size_t> length = CheckUniformHead(frame);
  if (!length) return zel::Error("invalid uniform data header");
  // The TLVs lie inside the frame; bytes behind it are not part of it.
  const ByteView body = frame.first(*length);

  model::DataChangeWarp message;
  TLVRequestHead header;
  ByteView header_json;
  if (!GetTLVHead(body, FirstTLVOffset, header) ||
      !GetUserData(body, FirstTLVOffset + TLVHeadSize, header, header_json)) {
    return zel::Error("get header tlv header failed");
  }
  // Fills Source, Seq and SN; Data and Tag are set from the data TLV below.
  if (zel::Error err = zel::json::Unmarshal(AsText(header_json), message)) {
    return {std::move(message), err};
  }

  const std::size_t data_offset = FirstTLVOffset + TLVHeadSize + header.UserDataLength;
  TLVRequestHead data_head;
  ByteView data;
  if (!GetTLVHead(body, data_offset, data_head) ||
      !GetUserData(body, data_offset + TLVHeadSize, data_head, data)) {
    return zel::Error("get data tlv header failed");
  }
  // The data TLV's user data, unparsed: the receiver parses it by Tag.
  message.Data = std::string(AsText(data));
  message.Tag = data_head.CommandCode;
  return message;
}

}  // namespace corvane::protocol::uniform
