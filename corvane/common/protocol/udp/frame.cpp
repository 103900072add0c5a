#include "corvane/common/protocol/udp/frame.h"

#include "corvane/common/protocol/binary/checksum.h"
#include "zel/logger.h"

namespace corvane::protocol::udp {
namespace {

constexpr std::size_t kMaxFrameLength = 0xFFFF;

static_assert(binary::FixedSize<FrameHead> == FrameHeadSize);

zel::Error DataTooLong(std::uint32_t code, std::size_t size) {
  return zel::Errorf("request body 0x%x: data of %d bytes does not fit its 16-bit length", code,
                     size);
}
static_assert(binary::FixedSize<FrameBody> == FrameBodySize);
static_assert(binary::FixedSize<FrameRequestHead> == FrameRequestHeadSize);

}  // namespace

binary::SequenceCounter<std::uint16_t>& FrameSequence() {
  static binary::SequenceCounter<std::uint16_t> counter(seqIDLimit);
  return counter;
}

Frame GenerateFrame(const Header& header, std::vector<FrameRequestBody> bodies) {
  const std::uint16_t seq = FrameSequence().Next();
  if (header.DeviceType == DeviceTypeOfFPGA) {
    for (FrameRequestBody& body : bodies) {
      body.ErrorCode = static_cast<std::uint16_t>(body.Data.size());
    }
  }
  Frame frame;
  frame.Head = {.FrameDelimiter = FrameRequestDelimiter,
                .Version = 0,
                .Priority = 0,
                .CheckType = 0,
                .FrameType = 1,
                .FrameSeqNumber = seq,
                .FrameLength = 0};
  frame.FrameBody = {
      .Mix = static_cast<std::uint8_t>(header.IsNeedReply << NeedReplyBit |
                                       header.PackageMode << PackageModeBit | header.DeviceType),
      .DeviceType = static_cast<std::uint8_t>(header.DeviceType),
      .DeviceIndex = static_cast<std::uint16_t>(header.DeviceIndex),
      .Group = 0};
  frame.RequestBody = std::move(bodies);
  frame.Checksum = 0;
  return frame;
}

zel::Result<Bytes> EncodeUDPFrame(const Frame& frame) {
  std::size_t length = FrameBodySize + ChecksumSize;
  for (const FrameRequestBody& body : frame.RequestBody) {
    if (body.Data.size() > 0xFFFF) {
      return DataTooLong(body.CommandCode, body.Data.size());
    }
    length += FrameRequestHeadSize + body.Data.size();
  }
  if (length > kMaxFrameLength) {
    return zel::Errorf("device frame of %d bytes does not fit its 16-bit length", length);
  }

  binary::ByteWriter w(FrameHeadSize + length);
  w.Put(FrameRequestDelimiter);
  w.Put(frame.Head.Version);
  w.Put(frame.Head.Priority);
  w.Put(frame.Head.CheckType);
  w.Put(frame.Head.FrameType);
  w.Put(frame.Head.FrameSeqNumber);
  w.Put(static_cast<std::uint16_t>(length));
  binary::PutFixed(w, frame.FrameBody);
  for (const FrameRequestBody& body : frame.RequestBody) {
    binary::PutFixed(
        w, FrameRequestHead{.CommandCode = body.CommandCode,
                            .ErrorCode = body.ErrorCode,
                            .UserDataLength = static_cast<std::uint16_t>(body.Data.size())});
    w.PutBytes(body.Data);
  }
  w.Put(binary::Sum16(w.View(), frame.Checksum));
  return std::move(w).Take();
}

bool DecodeUDPFrame(ByteView datagram, Frame& frame) {
  zel::ILogger& log = zel::DefaultLogger();
  frame = Frame{};

  binary::ByteReader r(datagram);
  const FrameHead& head = frame.Head;
  if (zel::Error err = binary::ReadFixed(r, frame.Head)) {
    log.Error("read frameHead data error: %s ", err);
    return false;
  }
  // The head's ten bytes are there, so the datagram holds at least two.
  const ByteView covered = datagram.first(datagram.size() - ChecksumSize);
  binary::ByteReader tail(datagram.last(ChecksumSize));
  if (!tail.Get(frame.Checksum)) {
    log.Error("read frameCheckSum data error: %s ", tail.error());
    return false;
  }
  if (head.FrameDelimiter != FrameResponseDelimiter) {
    log.Error(" udp check pack head error, expect: %d , in fact: %d", FrameResponseDelimiter,
              head.FrameDelimiter);
    return false;
  }
  const std::uint16_t sum = binary::Sum16(covered);
  if (sum != frame.Checksum) {
    log.Error(" udp check pack sum error, expect: %d , in fact: %d", frame.Checksum, sum);
    return false;
  }

  // Body head and request bodies lie between the head and the checksum.
  binary::ByteReader bodies(covered.size() > FrameHeadSize ? covered.subspan(FrameHeadSize)
                                                           : ByteView{});
  if (zel::Error err = binary::ReadFixed(bodies, frame.FrameBody)) {
    log.Error("read frameBody data error: %s ", err);
    return false;
  }

  // A request-body head is looked for while eight bytes of the datagram
  // remain, the checksum counted.
  while (bodies.Remaining() + ChecksumSize >= FrameRequestHeadSize) {
    FrameRequestBody req;
    if (zel::Error err = binary::ReadFixed(bodies, static_cast<FrameRequestHead&>(req))) {
      log.Error("read request body data error: %s ", err);
      break;
    }
    ByteView data;
    if (!bodies.View(req.UserDataLength, data)) {
      // A length that points past the checksum: the frame is broken.
      log.Error("read request body data error: %s ", bodies.error());
      frame.RequestBody.clear();
      return false;
    }
    req.Data.assign(data.begin(), data.end());
    frame.RequestBody.push_back(std::move(req));
  }
  return !frame.RequestBody.empty();
}

std::uint16_t GetErrorCode(const Frame& frame) {
  if (frame.RequestBody.empty()) return InvalidErrorCode;
  std::uint16_t code = 0;
  for (const FrameRequestBody& body : frame.RequestBody) code |= body.ErrorCode;
  return code;
}

namespace detail {

zel::Result<std::vector<FrameRequestBody>> OneBody(std::uint32_t code, Bytes data) {
  if (data.size() > 0xFFFF) {
    return DataTooLong(code, data.size());
  }
  std::vector<FrameRequestBody> list(1);
  list[0].CommandCode = code;
  list[0].ErrorCode = 0;
  list[0].UserDataLength = static_cast<std::uint16_t>(data.size());
  list[0].Data = std::move(data);
  return list;
}

}  // namespace detail
}  // namespace corvane::protocol::udp
