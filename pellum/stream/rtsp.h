// The RTSP client of the relay (libavformat): dials a camera's stream, video
// only, and reads its packets one at a time (a blocking call).
//
//   auto cli = pellum::stream::rtsp::Dial(url, {.dialTimeout = 5s, .ioTimeout = 20s});
//   for (;;) {
//     auto ev = (*cli)->Read();               // a packet, new codec data, or the end
//     if (ev.kind == Event::End) break;
//   }
//   (*cli)->Interrupt();                      // from another thread: Read ends soon
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "zel/result.h"

namespace pellum::stream::rtsp {

struct DialOptions {
  std::chrono::milliseconds dialTimeout{5000};
  std::chrono::milliseconds ioTimeout{20000};
};

// What the client knows of the video: the codec's name ("H264", "HEVC" ...)
// and its codec data (for H.264 SPS and PPS, Annex-B or avcC).
struct Codec {
  std::string name;
  bool h264 = false;
  std::string extradata;
};

struct Packet {
  bool keyFrame = false;
  int64_t timeMs = 0;         // decoding time since the stream's first packet
  int64_t compositionMs = 0;  // presentation minus decoding time
  std::string data;           // as received (Annex-B for RTP H.264)
  std::chrono::steady_clock::time_point received;
};

struct Event {
  enum Kind { kPacket, kCodecChanged, kEnd } kind = kEnd;
  Packet packet;
  std::string why;  // kEnd: the reason
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Codec CurrentCodec() const = 0;
  virtual Event Read() = 0;
  // Makes a blocked or later Read end with kEnd ("interrupted").
  virtual void Interrupt() = 0;
};

// Opens the stream (RTSP over TCP, audio left out). The error never shows
// the address's user information.
zel::Result<std::unique_ptr<Client>> Dial(const std::string& url, const DialOptions& options);

// Routes FFmpeg's own log lines to `sink`, user information of any address
// in them removed; called once per process.
void SetLogSink(void (*sink)(int level, const std::string& line));

// The address with its user information left out.
std::string Scrub(std::string_view text);

}  // namespace pellum::stream::rtsp
