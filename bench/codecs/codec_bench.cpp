// Encode + decode of each frame codec on a 1 KiB payload, beside a bare pass
// of the frame's checksum over the same frame bytes. At the end the ratio of
// each codec to its bare pass is printed; encode and decode each make one
// checksum pass of their own, so 2x is the floor of codec work and the
// target is to stay within 2x of that floor (the ratio per pass).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "corvane/common/protocol/binary/checksum.h"
#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/common/protocol/udp/frame.h"
#include "corvane/common/protocol/uniform/frame.h"

namespace {

namespace binary = corvane::protocol::binary;
namespace model = corvane::protocol::model;
namespace quorin = corvane::protocol::quorin;
namespace udp = corvane::protocol::udp;
namespace uniform = corvane::protocol::uniform;

constexpr std::size_t kPayload = 1024;

binary::Bytes Payload() {
  binary::Bytes p(kPayload);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>('a' + i % 26);
  return p;
}

// Uniform: a message whose data is a 1 KiB text.
model::DataChangeWarp UniformMessage() {
  model::DataChangeWarp msg;
  msg.Tag = 0x10130D;
  const binary::Bytes p = Payload();
  msg.Data = std::string(p.begin(), p.end());
  return msg;
}

void BM_UniformEncodeDecode(benchmark::State& state) {
  const model::DataChangeWarp msg = UniformMessage();
  for (auto _ : state) {
    auto frame = uniform::Encode(msg);
    auto back = uniform::Decode(*frame);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_UniformEncodeDecode);

void BM_UniformBareCrc(benchmark::State& state) {
  const binary::Bytes frame = *uniform::Encode(UniformMessage());
  for (auto _ : state) {
    benchmark::DoNotOptimize(binary::Crc16X25(frame));
  }
}
BENCHMARK(BM_UniformBareCrc);

// Device frame: a request with one 1 KiB body out, a reply of the same shape in.
binary::Bytes DeviceReply() {
  auto bodies = udp::EncodeFrameRequestBody(0x02000401, Payload());
  udp::Frame f = udp::GenerateFrame({.DeviceType = udp::DeviceTypeOfMCU}, *bodies);
  binary::Bytes bytes = *udp::EncodeUDPFrame(f);
  bytes[0] = 0xBB;
  bytes[1] = 0x55;
  const std::uint16_t sum = binary::Sum16(binary::ByteView(bytes).first(bytes.size() - 2));
  bytes[bytes.size() - 2] = static_cast<std::uint8_t>(sum);
  bytes[bytes.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
  return bytes;
}

void BM_DeviceEncodeDecode(benchmark::State& state) {
  const binary::Bytes payload = Payload();
  const binary::Bytes reply = DeviceReply();
  for (auto _ : state) {
    auto bodies = udp::EncodeFrameRequestBody(0x02000401, payload);
    udp::Frame request = udp::GenerateFrame(
        {.DeviceType = udp::DeviceTypeOfMCU, .IsNeedReply = udp::Need}, std::move(*bodies));
    auto datagram = udp::EncodeUDPFrame(request);
    benchmark::DoNotOptimize(datagram);
    udp::Frame back;
    benchmark::DoNotOptimize(udp::DecodeUDPFrame(reply, back));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_DeviceEncodeDecode);

void BM_DeviceBareSum(benchmark::State& state) {
  const binary::Bytes reply = DeviceReply();
  for (auto _ : state) {
    benchmark::DoNotOptimize(binary::Sum16(reply));
  }
}
BENCHMARK(BM_DeviceBareSum);

// Media-server frame: it has no checksum, so the bare pass is the byte sum,
// one read of every byte.
model::TLVFrame MediaFrame() {
  return {.Head = {},
          .Data = quorin::MakeRequestContents(
              {.Tag = 3, .Length = kPayload, .Value = zel::Bytes(Payload())})};
}

void BM_MediaEncodeDecode(benchmark::State& state) {
  const model::TLVFrame frame = MediaFrame();
  for (auto _ : state) {
    auto bytes = quorin::EncodeUDPFrame(frame);
    model::TLVFrame back;
    benchmark::DoNotOptimize(quorin::DecodeUDPFrame(*bytes, back));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_MediaEncodeDecode);

void BM_MediaBareSum(benchmark::State& state) {
  const binary::Bytes bytes = *quorin::EncodeUDPFrame(MediaFrame());
  for (auto _ : state) {
    benchmark::DoNotOptimize(binary::Sum16(bytes));
  }
}
BENCHMARK(BM_MediaBareSum);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void PrintRatios() const {
    std::printf("\n%-10s %14s %14s %10s %10s\n", "codec", "encode+decode", "bare pass", "ratio",
                "per pass");
    for (const char* codec : {"Uniform", "Device", "Media"}) {
      const std::string base = std::string("BM_") + codec;
      const auto codec_it = ns_.find(base + "EncodeDecode");
      auto bare_it = ns_.find(base + "BareCrc");
      if (bare_it == ns_.end()) bare_it = ns_.find(base + "BareSum");
      if (codec_it == ns_.end() || bare_it == ns_.end() || bare_it->second <= 0) continue;
      const double ratio = codec_it->second / bare_it->second;
      std::printf("%-10s %11.0f ns %11.0f ns %9.2fx %9.2fx\n", codec, codec_it->second,
                  bare_it->second, ratio, ratio / 2);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
