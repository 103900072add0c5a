// Uniform frame: the one binary message of every WebSocket link and of device
// discovery.
//
//   head (22)       "ZEPH", PriorityAndVersion 0, FrameType 1, Dst 0, Src 0,
//                   TunnelID 0, FrameLength u16, BodyChecksum u16, HeadChecksum u16
//   body head (10)  FlagAndSeqID u32, TotalPacketNum u16, PacketIndex u16,
//                   RequestBodyType u8, Reserved u8
//   TLVs            CommandCode u32, ErrorCode i16, UserDataLength u16, user data
//
// Checksums are CRC-16/X-25. A message (model::DataChangeWarp) travels as two
// TLVs: the header {"seq","sn","source"} under 0x00102101, then the data JSON
// under the message's tag.
//
//   model::DataChangeWarp msg;
//   msg.Tag = 0x10130D;
//   msg.Data = zel::json::ToValue(state);          // any record, or a json::Value
//   zel::Result<Bytes> frame = uniform::Encode(msg);
//
//   zel::Result<model::DataChangeWarp> in = uniform::Decode(bytes);
//   if (!in) return in.error();
//   // in->Data is a text value holding the data TLV's JSON, unparsed:
//   zel::Error err = zel::json::Unmarshal(in->Data.AsString(), record);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/binary/byte_io.h"
#include "corvane/common/protocol/binary/sequence.h"
#include "corvane/common/protocol/model/messages.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::uniform {

using binary::Bytes;
using binary::ByteView;

// The ASCII bytes "ZEPH" read as a little-endian u32.
inline constexpr std::uint32_t FrameDelimiter = 0x4850455A;

inline constexpr std::size_t FrameHeadSize = 22;
inline constexpr std::size_t BodyHeadSize = 10;
inline constexpr std::size_t TLVHeadSize = 8;
// Offset of the first TLV.
inline constexpr std::size_t FirstTLVOffset = FrameHeadSize + BodyHeadSize;

inline constexpr std::uint32_t seqIDLimit = 0x7FFFFFFF;

// Command code of the header TLV written by the main program; the KVM agent
// and the supervisor daemon write HeaderCommandCodeOfAgents. No reader checks it.
inline constexpr std::uint32_t HeaderCommandCode = 0x00102101;
inline constexpr std::uint32_t HeaderCommandCodeOfAgents = 0x00010210;

// Protocol values named by the format (no operation writes or tests them).
inline constexpr int NeedResponse = 0;
inline constexpr int NotNeedResponse = 1;
inline constexpr int Request = 0;
inline constexpr int Response = 1;
inline constexpr int VandrelCodeReadJSON = 1;
inline constexpr int VandrelCodeWriteJSON = 2;
inline constexpr int VandrelCodeReadBinary = 3;
inline constexpr int VandrelCodeWriteBinary = 4;

struct FrameHead {
  std::uint32_t FrameDelimiter = 0;
  std::uint8_t PriorityAndVersion = 0;
  std::uint8_t FrameType = 0;
  std::uint32_t Dst = 0;
  std::uint32_t Src = 0;
  std::uint16_t TunnelID = 0;
  std::uint16_t FrameLength = 0;
  std::uint16_t BodyChecksum = 0;
  std::uint16_t HeadChecksum = 0;

  friend bool operator==(const FrameHead&, const FrameHead&) = default;
  static constexpr std::string_view TypeName = "uniform.FrameHead";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FrameDelimiter", &FrameHead::FrameDelimiter, ""),
                      zel::Field("PriorityAndVersion", &FrameHead::PriorityAndVersion, ""),
                      zel::Field("FrameType", &FrameHead::FrameType, ""),
                      zel::Field("Dst", &FrameHead::Dst, ""),
                      zel::Field("Src", &FrameHead::Src, ""),
                      zel::Field("TunnelID", &FrameHead::TunnelID, ""),
                      zel::Field("FrameLength", &FrameHead::FrameLength, ""),
                      zel::Field("BodyChecksum", &FrameHead::BodyChecksum, ""),
                      zel::Field("HeadChecksum", &FrameHead::HeadChecksum, "")};
  }
};

struct FrameType1BodyHead {
  std::uint32_t FlagAndSeqID = 0;
  std::uint16_t TotalPacketNum = 0;
  std::uint16_t PacketIndex = 0;
  std::uint8_t RequestBodyType = 0;
  std::uint8_t Reserved = 0;

  friend bool operator==(const FrameType1BodyHead&, const FrameType1BodyHead&) = default;
  static constexpr std::string_view TypeName = "uniform.FrameType1BodyHead";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FlagAndSeqID", &FrameType1BodyHead::FlagAndSeqID, ""),
                      zel::Field("TotalPacketNum", &FrameType1BodyHead::TotalPacketNum, ""),
                      zel::Field("PacketIndex", &FrameType1BodyHead::PacketIndex, ""),
                      zel::Field("RequestBodyType", &FrameType1BodyHead::RequestBodyType, ""),
                      zel::Field("Reserved", &FrameType1BodyHead::Reserved, "")};
  }
};

struct TLVRequestHead {
  std::uint32_t CommandCode = 0;
  std::int16_t ErrorCode = 0;
  std::uint16_t UserDataLength = 0;

  friend bool operator==(const TLVRequestHead&, const TLVRequestHead&) = default;
  static constexpr std::string_view TypeName = "uniform.TLVRequestHead";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CommandCode", &TLVRequestHead::CommandCode, ""),
                      zel::Field("ErrorCode", &TLVRequestHead::ErrorCode, ""),
                      zel::Field("UserDataLength", &TLVRequestHead::UserDataLength, "")};
  }
};

// The first TLV of a checked frame (DecodeUniformFrameToTLV).
struct FirstTLV {
  std::uint32_t CommandCode = 0;
  std::uint16_t ErrorCode = 0;
  std::uint16_t UserDataLength = 0;
  // Every byte of the input behind the TLV head, to the end of the input (not
  // cut to UserDataLength); a view into the caller's bytes.
  ByteView Rest;
};

// The process's uniform-frame sequence counter (exposed for tests).
binary::SequenceCounter<std::uint32_t>& FrameSequence();

// The frame of one message: header TLV then data TLV. Fails when the data
// cannot be written as JSON or the frame body does not fit 65535 bytes.
zel::Result<Bytes> Encode(const model::DataChangeWarp& message);
// As Encode, with the header TLV's command code given (the agents' code).
zel::Result<Bytes> Encode(const model::DataChangeWarp& message, std::uint32_t header_code);

// The message of one frame; Data holds the data TLV's user data, unparsed, as
// a text value (Data.AsString()). Errors: "invalid uniform data header", "get header tlv header
// failed", "get data tlv header failed", or the JSON reader's error (with the
// fields filled so far).
zel::Result<model::DataChangeWarp> Decode(ByteView frame);

// Checks the frame (logged on failure) and hands back its first TLV's head and
// the input behind it; nullopt when the check fails, the TLV head is missing
// or its user data runs past the end of the input.
std::optional<FirstTLV> DecodeUniformFrameToTLV(ByteView frame);

// Checks head, delimiter, length and both checksums (each failure logged at
// error level); the frame's length, 22 + FrameLength, when all pass.
std::optional<std::size_t> CheckUniformHead(ByteView frame);

// The 8-byte TLV head with the values as given, then the user data as given.
Bytes MakeTLVRequestBody(std::uint32_t command_code, std::uint16_t error_code,
                         std::uint16_t user_data_length, ByteView user_data);

// The 10-byte body head with the next sequence number, then `request_bodies`.
Bytes MakeFrameBody(ByteView request_bodies, std::uint16_t total_packet_num,
                    std::uint16_t packet_index);

// The 22-byte frame head for `body`, then the body. Fails when the body is
// longer than the 16-bit FrameLength allows.
zel::Result<Bytes> MakeUniformData(ByteView body);

std::uint16_t CalculateCRC16(ByteView data) noexcept;

}  // namespace corvane::protocol::uniform
