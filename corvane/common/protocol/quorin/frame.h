// Media-server frame: the UDP datagram format of Quorin media servers.
//
//   head (12)  Head u32 0x55CC55CC, PacketType u16 0, ProtocolVersion u16 0x0101,
//              Sequence u16, ContentLength u16 (4 + the last content's value length)
//   contents   Tag u16, Length u16, Value, one right behind the other
//
//   model::TLVFrame request;
//   request.Data = quorin::MakeRequestContents({.Tag = 129, .Length = 0, .Value = {}});
//   auto datagram = quorin::EncodeUDPFrame(request);
//
//   model::TLVFrame answer;
//   if (quorin::DecodeUDPFrame(datagram, answer) && !answer.Data.empty()) {
//     auto programs = quorin::DecodeQuorinProgramData(answer.Data[0].Value);
//   }
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "corvane/common/protocol/binary/byte_io.h"
#include "corvane/common/protocol/binary/layout.h"
#include "corvane/common/protocol/binary/sequence.h"
#include "corvane/common/protocol/model/media.h"
#include "zel/format.h"
#include "zel/result.h"

namespace corvane::protocol::quorin {

using binary::Bytes;
using binary::ByteView;

inline constexpr std::size_t HeadSize = 12;
inline constexpr std::size_t ContentHeadSize = 4;
inline constexpr std::uint16_t seqIDLimit = 0xFFFF;
inline constexpr std::size_t programIDLength = 4;

// The content every request starts with: tag 255 and 64 zero bytes.
inline constexpr std::uint16_t RequestPrefixTag = 255;
inline constexpr std::size_t RequestPrefixLength = 64;

// A server's detection answer, 144 bytes of NUL-padded text.
struct QuorinByteDetection {
  std::array<std::uint8_t, 64> HostName{};
  std::array<std::uint8_t, 16> IP{};
  std::array<std::uint8_t, 32> SoftName{};
  std::array<std::uint8_t, 32> SoftVersion{};

  friend bool operator==(const QuorinByteDetection&, const QuorinByteDetection&) = default;
  static constexpr std::string_view TypeName = "quorin.QuorinByteDetection";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("HostName", &QuorinByteDetection::HostName, ""),
                      zel::Field("IP", &QuorinByteDetection::IP, ""),
                      zel::Field("SoftName", &QuorinByteDetection::SoftName, ""),
                      zel::Field("SoftVersion", &QuorinByteDetection::SoftVersion, "")};
  }
};

// One program of a server's program list, 141 bytes.
struct QuorinProgram {
  std::uint32_t ProgramCount = 0;
  std::uint32_t ProgramIndex = 0;
  std::uint32_t ProgramID = 0;
  std::array<std::uint8_t, 128> ProgramName{};
  std::uint8_t IsEmpty = 0;

  friend bool operator==(const QuorinProgram&, const QuorinProgram&) = default;
  static constexpr std::string_view TypeName = "quorin.QuorinProgram";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ProgramCount", &QuorinProgram::ProgramCount, ""),
                      zel::Field("ProgramIndex", &QuorinProgram::ProgramIndex, ""),
                      zel::Field("ProgramID", &QuorinProgram::ProgramID, ""),
                      zel::Field("ProgramName", &QuorinProgram::ProgramName, ""),
                      zel::Field("IsEmpty", &QuorinProgram::IsEmpty, "")};
  }
};

// The process's media-server sequence counter (exposed for tests).
binary::SequenceCounter<std::uint16_t>& FrameSequence();

// The contents of a request: the prefix content, then `content`.
zel::List<model::Content> MakeRequestContents(model::Content content);

// The datagram of a frame's contents, with the next sequence number. Each
// content is written with the actual length of its value. Fails when a value
// does not fit its 16-bit length or the last one does not fit ContentLength.
zel::Result<Bytes> EncodeUDPFrame(const model::TLVFrame& frame);

// Splits a datagram into its head (handed back unchecked) and contents. False
// when the head is missing, or a content's tag, length or value is not wholly
// in the datagram.
bool DecodeUDPFrame(ByteView datagram, model::TLVFrame& frame);

// Reads `record` from the start of a value in its fixed-size binary layout.
template <class T>
zel::Error DecodeContentData(ByteView value, T& record) {
  binary::ByteReader r(value);
  if (zel::Error err = binary::ReadFixed(r, record)) {
    return zel::Errorf("DecodeUserData error: %s ", err);
  }
  return {};
}

// The four texts of a detection answer (NUL bytes dropped, other bytes taken
// as the characters U+0000..U+00FF), Port 0; all empty when the value is
// shorter than 144 bytes.
model::QuorinDetectionInfo DecodeOnlineOfflineData(ByteView value);

// Whole 141-byte programs from the start of the value; a shorter rest is
// ignored.
zel::Result<std::vector<QuorinProgram>> DecodeQuorinProgramData(ByteView value);

// u32 program ids; the length must be a multiple of 4.
zel::Result<std::vector<std::int64_t>> DecodeQuorinProgramIDs(ByteView value);

}  // namespace corvane::protocol::quorin
