// The camera stream relay: one RTSP connection per stream address, however
// many clients watch it, each client fed the video as FLV over a WebSocket
// of its own (the file header with the AVC sequence header, then one tag per
// packet, from a key frame on, each in one binary message).
//
//   auto& relay = pellum::stream::Manager::GetInstance(logger, exception);
//   return relay.OpenStream(ctx, "rtsp://user:pw@192.168.0.64:554/main");
//
// OpenStream upgrades the request (origins of the console's own network, or
// those configured); the stream's RTSP connection starts on the first
// viewer and ends at the idle check (every 20 s) that finds it without
// viewers, or when the camera stops. Viewers of an ended stream are closed;
// a viewer that cannot take the video (another codec than H.264, a write
// that takes longer than 2 s, 30 messages behind) is closed alone. Nothing
// waits for a slow viewer. Log lines never show an address's user
// information.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zel/result.h"

namespace platform::web {
class Ctx;
}
namespace zel {
class ILogger;
class IExceptionManager;
}  // namespace zel

namespace pellum::stream {

struct Settings {
  std::chrono::milliseconds idleTick{20000};
  std::chrono::milliseconds dialTimeout{5000};
  std::chrono::milliseconds ioTimeout{20000};
  std::chrono::milliseconds handshakeTimeout{1000};
  std::chrono::milliseconds writeDeadline{2000};
  size_t viewerQueue = 30;
  // Origins accepted besides those of the console's own network.
  std::vector<std::string> allowOrigins;
};

class Manager {
 public:
  // The process's one relay, made at the first call with that logger and
  // task starter (later calls' arguments are not used).
  static Manager& GetInstance(std::shared_ptr<zel::ILogger> logger, zel::IExceptionManager* exception);
  // Changes the settings for streams and viewers made from now on (the idle
  // check's period from its next round).
  static void Configure(const Settings& settings);

  // Opens or shares the stream of `url` and upgrades the request to the
  // viewer's WebSocket; the upgrade's error (status 400 or 403 set) when the
  // request cannot be one.
  zel::Error OpenStream(platform::web::Ctx& ctx, const std::string& url);

  bool CheckHasOpenStream(const std::string& url) const;
  // Viewers of the stream of `url` (0 when none).
  size_t ViewerCount(const std::string& url) const;

  struct Impl;

 private:
  explicit Manager(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace pellum::stream
