#include "corvane/common/protocol/quorin/frame.h"

#include <string>

namespace corvane::protocol::quorin {
namespace {

static_assert(binary::FixedSize<model::Head> == HeadSize);
static_assert(binary::FixedSize<QuorinByteDetection> == 144);
static_assert(binary::FixedSize<QuorinProgram> == 141);

// Every non-zero byte as the character of its code, zero bytes dropped
// wherever they stand.
template <std::size_t N>
std::string ByteText(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  text.reserve(N);
  for (std::uint8_t b : bytes) {
    if (b == 0) continue;
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

}  // namespace

binary::SequenceCounter<std::uint16_t>& FrameSequence() {
  static binary::SequenceCounter<std::uint16_t> counter(seqIDLimit);
  return counter;
}

zel::List<model::Content> MakeRequestContents(model::Content content) {
  zel::List<model::Content> list;
  list.push_back({.Tag = RequestPrefixTag,
                  .Length = RequestPrefixLength,
                  .Value = zel::Bytes(Bytes(RequestPrefixLength, 0))});
  list.push_back(std::move(content));
  return list;
}

zel::Result<Bytes> EncodeUDPFrame(const model::TLVFrame& frame) {
  std::size_t total = HeadSize;
  for (const model::Content& c : frame.Data) {
    if (c.Value.size() > 0xFFFF) {
      return zel::Errorf("content %d: value of %d bytes does not fit its 16-bit length", c.Tag,
                         c.Value.size());
    }
    total += ContentHeadSize + c.Value.size();
  }
  std::uint16_t content_length = 0;
  if (!frame.Data.empty()) {
    const std::size_t last = ContentHeadSize + frame.Data.back().Value.size();
    if (last > 0xFFFF) {
      return zel::Errorf("content %d: value of %d bytes does not fit the 16-bit content length",
                         frame.Data.back().Tag, frame.Data.back().Value.size());
    }
    content_length = static_cast<std::uint16_t>(last);
  }

  const std::uint16_t seq = FrameSequence().Next();
  binary::ByteWriter w(total);
  w.Put(model::FrameDelimiter);
  w.Put(std::uint16_t{0});
  w.Put(model::Version);
  w.Put(seq);
  w.Put(content_length);
  for (const model::Content& c : frame.Data) {
    w.Put(c.Tag);
    w.Put(static_cast<std::uint16_t>(c.Value.size()));
    w.PutBytes({c.Value.data(), c.Value.size()});
  }
  return std::move(w).Take();
}

bool DecodeUDPFrame(ByteView datagram, model::TLVFrame& frame) {
  frame = model::TLVFrame{};
  binary::ByteReader r(datagram);
  if (binary::ReadFixed(r, frame.Head)) return false;
  while (r.Remaining() > 0) {
    model::Content c;
    ByteView value;
    if (!(r.Get(c.Tag) && r.Get(c.Length) && r.View(c.Length, value))) {
      frame.Data.clear();
      return false;
    }
    c.Value = zel::Bytes(value.begin(), value.end());
    frame.Data.push_back(std::move(c));
  }
  return true;
}

model::QuorinDetectionInfo DecodeOnlineOfflineData(ByteView value) {
  QuorinByteDetection raw;
  if (DecodeContentData(value, raw)) return {};
  return {.HostName = ByteText(raw.HostName),
          .IP = ByteText(raw.IP),
          .SoftName = ByteText(raw.SoftName),
          .SoftVersion = ByteText(raw.SoftVersion),
          .Port = 0};
}

zel::Result<std::vector<QuorinProgram>> DecodeQuorinProgramData(ByteView value) {
  constexpr std::size_t size = binary::FixedSize<QuorinProgram>;
  std::vector<QuorinProgram> programs;
  programs.reserve(value.size() / size);
  binary::ByteReader r(value);
  while (r.Remaining() >= size) {
    QuorinProgram& program = programs.emplace_back();
    if (zel::Error err = binary::ReadFixed(r, program)) {
      programs.pop_back();
      return {std::move(programs), zel::Errorf("DecodeUserData error: %s ", err)};
    }
  }
  return programs;
}

zel::Result<std::vector<std::int64_t>> DecodeQuorinProgramIDs(ByteView value) {
  if (value.size() % programIDLength != 0) {
    return zel::Errorf("wrong data length: %d, the value must be a multiple of 4", value.size());
  }
  std::vector<std::int64_t> ids;
  ids.reserve(value.size() / programIDLength);
  binary::ByteReader r(value);
  std::uint32_t id = 0;
  while (r.Get(id)) ids.push_back(id);
  return ids;
}

}  // namespace corvane::protocol::quorin
