// Device frame: the UDP datagram format between the main program and the
// console's FPGA and MCUs.
//
//   head (10)  FrameDelimiter u16 (0xBB55 out, 0x55BB in), Version, Priority,
//              CheckType, FrameType u8, FrameSeqNumber u16, FrameLength u16
//   body (12)  Mix u8, DeviceType u8, DeviceIndex u16, Group u64
//   n x        CommandCode u32, ErrorCode u16, UserDataLength u16, data
//   Checksum   u16, the byte sum of everything before it
//
// Building a request:
//   auto bodies = udp::EncodeFrameRequestBody(0xF1001000, model::IOStateReq{1});
//   if (!bodies) return bodies.error();
//   udp::Frame frame = udp::GenerateFrame(
//       {.Code = 0xF1001000, .DeviceType = udp::DeviceTypeOfMCU, .IsNeedReply = udp::Need},
//       std::move(*bodies));
//   auto datagram = udp::EncodeUDPFrame(frame);
// Reading a reply:
//   udp::Frame reply;
//   if (!udp::DecodeUDPFrame(datagram, reply)) ...;          // logged
//   if (udp::GetErrorCode(reply) != 0) ...;                  // command failed
//   model::IOStateRes res;
//   zel::Error err = udp::DecodeUserData(reply.RequestBody[0].Data, res);
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "corvane/common/protocol/binary/byte_io.h"
#include "corvane/common/protocol/binary/layout.h"
#include "corvane/common/protocol/binary/sequence.h"
#include "zel/format.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::udp {

using binary::Bytes;
using binary::ByteView;

// Delimiter of every frame sent (bytes 0x55 0xBB) and of every frame accepted
// (bytes 0xBB 0x55).
inline constexpr std::uint16_t FrameRequestDelimiter = 0xBB55;
inline constexpr std::uint16_t FrameResponseDelimiter = 0x55BB;

// Bit positions in the body head's Mix byte; the low bits hold the device type.
inline constexpr int NeedReplyBit = 6;
inline constexpr int PackageModeBit = 5;
inline constexpr int ReportBit = 4;  // set by a processor in a frame it starts itself

inline constexpr std::size_t FrameHeadSize = 10;
inline constexpr std::size_t FrameBodySize = 12;
inline constexpr std::size_t FrameRequestHeadSize = 8;
inline constexpr std::size_t ChecksumSize = 2;

inline constexpr std::uint16_t seqIDLimit = 0xFFFF;

// Values of Header's fields.
inline constexpr int DeviceTypeOfFPGA = 0;
inline constexpr int DeviceTypeOfMCU = 1;
inline constexpr int DeviceIndexOfMainMCU = 0;
inline constexpr int DeviceIndexOfMIDIMCU = 1;
inline constexpr int DeviceIndexOfTimeMCU = 2;
inline constexpr int Read = 0;    // package mode
inline constexpr int Write = 1;   // package mode
inline constexpr int NoNeed = 0;  // reply mode
inline constexpr int Need = 1;    // reply mode
inline constexpr std::uint16_t McuErrorCodeSuccess = 0;
inline constexpr std::uint16_t FpgaErrorCodeSuccess = 0;
inline constexpr std::uint16_t InvalidErrorCode = 1;

// Command code of one firmware-upgrade packet, whose data is given as bytes.
inline constexpr std::uint32_t UpgradePacketCommandCode = 0x02000400;

struct FrameHead {
  std::uint16_t FrameDelimiter = 0;
  std::uint8_t Version = 0;
  std::uint8_t Priority = 0;
  std::uint8_t CheckType = 0;
  std::uint8_t FrameType = 0;
  std::uint16_t FrameSeqNumber = 0;
  std::uint16_t FrameLength = 0;

  friend bool operator==(const FrameHead&, const FrameHead&) = default;
  static constexpr std::string_view TypeName = "udp.FrameHead";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FrameDelimiter", &FrameHead::FrameDelimiter, ""),
                      zel::Field("Version", &FrameHead::Version, ""),
                      zel::Field("Priority", &FrameHead::Priority, ""),
                      zel::Field("CheckType", &FrameHead::CheckType, ""),
                      zel::Field("FrameType", &FrameHead::FrameType, ""),
                      zel::Field("FrameSeqNumber", &FrameHead::FrameSeqNumber, ""),
                      zel::Field("FrameLength", &FrameHead::FrameLength, "")};
  }
};

struct FrameBody {
  std::uint8_t Mix = 0;
  std::uint8_t DeviceType = 0;
  std::uint16_t DeviceIndex = 0;
  std::uint64_t Group = 0;

  friend bool operator==(const FrameBody&, const FrameBody&) = default;
  static constexpr std::string_view TypeName = "udp.FrameBody";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Mix", &FrameBody::Mix, ""),
                      zel::Field("DeviceType", &FrameBody::DeviceType, ""),
                      zel::Field("DeviceIndex", &FrameBody::DeviceIndex, ""),
                      zel::Field("Group", &FrameBody::Group, "")};
  }
};

struct FrameRequestHead {
  std::uint32_t CommandCode = 0;
  std::uint16_t ErrorCode = 0;
  std::uint16_t UserDataLength = 0;

  friend bool operator==(const FrameRequestHead&, const FrameRequestHead&) = default;
  static constexpr std::string_view TypeName = "udp.FrameRequestHead";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CommandCode", &FrameRequestHead::CommandCode, ""),
                      zel::Field("ErrorCode", &FrameRequestHead::ErrorCode, ""),
                      zel::Field("UserDataLength", &FrameRequestHead::UserDataLength, "")};
  }
};

// One command of a frame: its head and its data.
struct FrameRequestBody : FrameRequestHead {
  Bytes Data;

  friend bool operator==(const FrameRequestBody&, const FrameRequestBody&) = default;
  static constexpr std::string_view TypeName = "udp.FrameRequestBody";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("CommandCode", &FrameRequestBody::CommandCode, ""),
                      zel::Field("ErrorCode", &FrameRequestBody::ErrorCode, ""),
                      zel::Field("UserDataLength", &FrameRequestBody::UserDataLength, ""),
                      zel::Field("Data", &FrameRequestBody::Data, "")};
  }
};

struct Frame {
  udp::FrameHead Head;
  udp::FrameBody FrameBody;
  std::vector<FrameRequestBody> RequestBody;
  std::uint16_t Checksum = 0;

  friend bool operator==(const Frame&, const Frame&) = default;
  static constexpr std::string_view TypeName = "udp.Frame";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Head", &Frame::Head, ""),
                      zel::Field("FrameBody", &Frame::FrameBody, ""),
                      zel::Field("RequestBody", &Frame::RequestBody, ""),
                      zel::Field("Checksum", &Frame::Checksum, "")};
  }
};

// What a caller says about a request. Code is the transport's bookkeeping and
// is not written.
struct Header {
  std::uint32_t Code = 0;
  std::int64_t DeviceType = 0;
  std::int64_t DeviceIndex = 0;
  std::int64_t PackageMode = 0;
  std::int64_t IsNeedReply = 0;

  friend bool operator==(const Header&, const Header&) = default;
  static constexpr std::string_view TypeName = "udp.Header";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Code", &Header::Code, ""),
                      zel::Field("DeviceType", &Header::DeviceType, ""),
                      zel::Field("DeviceIndex", &Header::DeviceIndex, ""),
                      zel::Field("PackageMode", &Header::PackageMode, ""),
                      zel::Field("IsNeedReply", &Header::IsNeedReply, "")};
  }
};

// The process's device-frame sequence counter (exposed for tests).
binary::SequenceCounter<std::uint16_t>& FrameSequence();

// A frame ready for encoding, with the next sequence number. For the FPGA each
// body's ErrorCode is set to the length of its data.
Frame GenerateFrame(const Header& header, std::vector<FrameRequestBody> bodies);

// The datagram of a frame: always the send delimiter 0xBB55, FrameLength and
// every UserDataLength computed from the data, the checksum appended. Fails
// when the frame does not fit the 16-bit FrameLength.
zel::Result<Bytes> EncodeUDPFrame(const Frame& frame);

// Checks and splits a received datagram. False (logged) when the head, the
// body head or the checksum is missing or wrong, when a body's data runs past
// the checksum, or when there is no request body; head and body head are
// filled as far as they were read.
bool DecodeUDPFrame(ByteView datagram, Frame& frame);

// Bitwise OR of the bodies' error codes; InvalidErrorCode for a frame without
// request bodies.
std::uint16_t GetErrorCode(const Frame& frame);

namespace detail {
zel::Result<std::vector<FrameRequestBody>> OneBody(std::uint32_t code, Bytes data);
}  // namespace detail

// One request body holding `param` in its fixed-size binary layout. For the
// upgrade-packet command the value is taken as the data when it is a byte
// string (std::vector<std::uint8_t>, zel::Bytes), and any other value gives
// empty data.
template <class T>
zel::Result<std::vector<FrameRequestBody>> EncodeFrameRequestBody(std::uint32_t code,
                                                                  const T& param) {
  if (code == UpgradePacketCommandCode) {
    if constexpr (binary::ByteString<T>) {
      return detail::OneBody(code, Bytes(param.begin(), param.end()));
    } else {
      return detail::OneBody(code, {});
    }
  }
  binary::ByteWriter w;
  if (zel::Error err = binary::WriteFixed(w, param)) {
    return zel::Errorf("EncodeFrameRequestBody failed,err %v", err);
  }
  return detail::OneBody(code, std::move(w).Take());
}

// Reads `record` from the start of a body's data in its fixed-size binary
// layout; bytes beyond the record are ignored.
template <class T>
zel::Error DecodeUserData(ByteView data, T& record) {
  binary::ByteReader r(data);
  if (zel::Error err = binary::ReadFixed(r, record)) {
    return zel::Errorf("DecodeUserData error: %s ", err);
  }
  return {};
}

}  // namespace corvane::protocol::udp
