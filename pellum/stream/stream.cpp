#include "pellum/stream/stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "pellum/stream/flv.h"
#include "pellum/stream/rtsp.h"
#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "zel/exception.h"
#include "zel/logger.h"
#include "zel/websocket_server.h"

namespace pellum::stream {

namespace {

using Clock = std::chrono::steady_clock;
using platform::web::WsConn;

// A viewer that was accepted but whose handshake did not complete in this
// time no longer keeps its stream open.
constexpr std::chrono::seconds kPendingBound{5};

struct Viewer {
  std::shared_ptr<WsConn> ws;
  std::string remote;
  bool started = false;  // the header went out (at a key frame)
};

// One RTSP source and its viewers.
struct Stream {
  std::string url;
  std::string logUrl;  // without user information

  std::mutex mu;  // everything below
  std::vector<std::shared_ptr<Viewer>> viewers;
  std::vector<Clock::time_point> pending;  // upgrades not yet open
  rtsp::Client* cli = nullptr;
  bool exit = false;
  bool ended = false;
  // The codec as known so far.
  bool codecKnown = false;
  bool h264 = false;
  std::string codecName;
  platform::web::WsPayload header;  // FLV header and sequence header

  void SafeClose() {
    std::lock_guard lock(mu);
    exit = true;
    if (cli != nullptr) cli->Interrupt();
  }
};

std::mutex settingsMu;
Settings& CurrentSettings() {
  static Settings s;
  return s;
}
Settings GetSettings() {
  std::lock_guard lock(settingsMu);
  return CurrentSettings();
}

std::string Unsupported(const std::string& name) { return "flv: unspported codecType=" + name; }

}  // namespace

struct Manager::Impl : std::enable_shared_from_this<Manager::Impl> {
  zel::LoggerPtr logger;
  zel::IExceptionManager* exception = nullptr;
  mutable std::mutex mu;  // the stream table
  std::map<std::string, std::shared_ptr<Stream>> streams;

  void Start(std::function<void()> task) {
    if (exception == nullptr || exception->StartTask(task)) std::thread(std::move(task)).detach();
  }

  // The idle check: a stream without viewers (open or on their way) ends.
  void Monitor() {
    for (;;) {
      std::this_thread::sleep_for(GetSettings().idleTick);
      if (logger) logger->Info("loop check stream connections");
      std::vector<std::shared_ptr<Stream>> all;
      {
        std::lock_guard lock(mu);
        for (auto& [url, s] : streams) all.push_back(s);
      }
      const auto now = Clock::now();
      for (auto& s : all) {
        bool idle = false;
        {
          std::lock_guard lock(s->mu);
          std::erase_if(s->pending, [&](Clock::time_point t) { return now - t > kPendingBound; });
          idle = s->viewers.empty() && s->pending.empty();
        }
        if (idle) s->SafeClose();
      }
    }
  }

  // Sends the header (once, at a key frame) and the tag to every viewer.
  static void Offer(Stream& s, const rtsp::Packet& p, const platform::web::WsPayload& tag) {
    std::lock_guard lock(s.mu);
    for (auto& v : s.viewers) {
      if (!v->started) {
        if (!p.keyFrame || !s.header) continue;
        if (v->ws->Send(s.header)) continue;  // closed: its close callback removes it
        v->started = true;
      }
      (void)v->ws->Send(tag);
    }
  }

  static void FailViewers(Stream& s, const std::string& why) {
    std::lock_guard lock(s.mu);
    for (auto& v : s.viewers) v->ws->Fail(why);
  }

  // Sets the codec from the client's codec data (or from SPS and PPS found in
  // a key frame) and makes the header.
  void LearnCodec(Stream& s, const rtsp::Codec& codec, const std::string* keyFrame) {
    std::string config;
    if (codec.h264) {
      auto c = flv::AvcConfig(codec.extradata);
      if (!c.ok() && keyFrame != nullptr) c = flv::AvcConfig(*keyFrame);
      if (!c.ok()) {
        if (logger && !codec.extradata.empty()) logger->Info("format not sps or pps,url is %v", s.logUrl);
        return;
      }
      config = std::move(*c);
    }
    std::lock_guard lock(s.mu);
    s.codecKnown = true;
    s.h264 = codec.h264;
    s.codecName = codec.name;
    if (codec.h264) s.header = platform::web::MakeWsPayload(flv::Header(config));
  }

  void Run(std::shared_ptr<Stream> s) {
    const Settings cfg = GetSettings();
    auto dialed = rtsp::Dial(s->url, {cfg.dialTimeout, cfg.ioTimeout});
    std::unique_ptr<rtsp::Client> cli;
    if (!dialed.ok()) {
      if (logger) logger->Error("dial stream failed: %v", dialed.error());
    } else {
      cli = std::move(*dialed);
      bool exitNow = false;
      {
        std::lock_guard lock(s->mu);
        s->cli = cli.get();
        exitNow = s->exit;
      }
      if (!exitNow) Relay(*s, *cli);
    }
    End(s);
    {
      std::lock_guard lock(s->mu);
      s->cli = nullptr;
    }
    cli.reset();  // closes the RTSP connection
  }

  void Relay(Stream& s, rtsp::Client& cli) {
    LearnCodec(s, cli.CurrentCodec(), nullptr);
    bool relaying = false;  // from the first key frame on
    for (;;) {
      rtsp::Event ev = cli.Read();
      if (ev.kind == rtsp::Event::kEnd) {
        if (logger) logger->Info("stream url:%v has close: %v", s.logUrl, ev.why);
        return;
      }
      if (ev.kind == rtsp::Event::kCodecChanged) {
        LearnCodec(s, cli.CurrentCodec(), nullptr);
        continue;
      }
      const rtsp::Packet& p = ev.packet;
      bool known, h264;
      std::string name;
      {
        std::lock_guard lock(s.mu);
        known = s.codecKnown;
        h264 = s.h264;
        name = s.codecName;
      }
      if (!known && p.keyFrame) {
        LearnCodec(s, cli.CurrentCodec(), &p.data);
        std::lock_guard lock(s.mu);
        known = s.codecKnown;
        h264 = s.h264;
        name = s.codecName;
      }
      if (!known) continue;
      if (!h264) {
        FailViewers(s, Unsupported(name));
        continue;
      }
      if (!relaying && !p.keyFrame) continue;
      relaying = true;
      auto tag = platform::web::MakeWsPayload(
          flv::VideoTag(p.keyFrame, static_cast<uint32_t>(p.timeMs), static_cast<int32_t>(p.compositionMs),
                        flv::ToLengthPrefixed(p.data)));
      Offer(s, p, tag);
    }
  }

  void End(const std::shared_ptr<Stream>& s) {
    {
      std::lock_guard lock(mu);
      auto it = streams.find(s->url);
      if (it != streams.end() && it->second == s) streams.erase(it);
    }
    std::vector<std::shared_ptr<Viewer>> viewers;
    {
      std::lock_guard lock(s->mu);
      s->ended = true;
      viewers.swap(s->viewers);
    }
    if (logger) logger->Info("proxy stream %s disconnect", s->logUrl);
    // Nothing more comes for them: their connections close.
    for (auto& v : viewers) v->ws->Close(platform::web::kWsCloseNormal, "stream ended");
  }

  void Attach(const std::shared_ptr<Stream>& s, std::shared_ptr<WsConn> conn) {
    auto v = std::make_shared<Viewer>();
    v->ws = conn;
    v->remote = conn->RemoteAddr();
    std::string refuse;
    {
      std::lock_guard lock(s->mu);
      if (!s->pending.empty()) s->pending.erase(s->pending.begin());
      if (s->ended) {
        refuse = "stream ended";
      } else if (s->codecKnown && !s->h264) {
        refuse = Unsupported(s->codecName);
      } else {
        s->viewers.push_back(v);
      }
    }
    std::weak_ptr<Stream> weak = s;
    std::weak_ptr<Viewer> self = v;
    auto log = logger;
    conn->Start({
        .onMessage = [](platform::web::WsMessage) {},  // what the client sends is read and dropped
        .onClose =
            [weak, self, log](const std::string& why) {
              if (auto st = weak.lock()) {
                std::lock_guard lock(st->mu);
                std::erase_if(st->viewers, [&](const auto& x) { return x == self.lock(); });
              }
              if (log) log->Debug("viewer closed: %v", why);
            },
    });
    if (!refuse.empty()) {
      if (refuse == "stream ended") {
        conn->Close(platform::web::kWsCloseNormal, refuse);
      } else {
        conn->Fail(refuse);
      }
    }
  }
};

Manager& Manager::GetInstance(std::shared_ptr<zel::ILogger> logger, zel::IExceptionManager* exception) {
  static Manager* one = [&] {
    auto impl = std::make_shared<Impl>();
    impl->logger = std::move(logger);
    impl->exception = exception;
    rtsp::SetLogSink(+[](int level, const std::string& line) {
      auto l = zel::GetDefaultLogger();
      if (!l) return;
      if (level <= 16 /* AV_LOG_ERROR */) {
        l->Error("ffmpeg: %s", line);
      } else {
        l->Debug("ffmpeg: %s", line);
      }
    });
    impl->Start([impl] { impl->Monitor(); });
    return new Manager(impl);
  }();
  return *one;
}

void Manager::Configure(const Settings& settings) {
  std::lock_guard lock(settingsMu);
  CurrentSettings() = settings;
}

zel::Error Manager::OpenStream(platform::web::Ctx& ctx, const std::string& url) {
  const Settings cfg = GetSettings();
  const std::string logUrl = rtsp::Scrub(url);
  if (impl_->logger) impl_->logger->Info("open stream %s", logUrl);
  const std::string origin(ctx.Get("Origin"));
  if (!zel::OriginAllowed(origin, cfg.allowOrigins)) {
    ctx.Status(403);
    return zel::Error("websocket: request origin not allowed by Upgrader.CheckOrigin");
  }
  auto holder = std::make_shared<std::shared_ptr<Stream>>();
  std::weak_ptr<Impl> impl = impl_;
  platform::web::WsOptions opts;
  opts.handshakeTimeout = cfg.handshakeTimeout;
  opts.writeDeadline = cfg.writeDeadline;
  opts.writeQueueLimit = cfg.viewerQueue;
  opts.readLimit = 64 * 1024;
  zel::Error err = ctx.UpgradeWebSocket(
      [holder, impl](std::shared_ptr<WsConn> conn) {
        auto i = impl.lock();
        if (!i || !*holder) {
          conn->Close();
          return;
        }
        i->Attach(*holder, std::move(conn));
      },
      opts);
  if (err) return err;
  // The request is a handshake: the stream starts (or is shared) now, and
  // counts this viewer until its connection is open.
  std::shared_ptr<Stream> s;
  bool created = false;
  {
    std::lock_guard lock(impl_->mu);
    auto& slot = impl_->streams[url];
    if (!slot) {
      slot = std::make_shared<Stream>();
      slot->url = url;
      slot->logUrl = logUrl;
      created = true;
    }
    s = slot;
    std::lock_guard slock(s->mu);
    s->pending.push_back(Clock::now());
  }
  *holder = s;
  if (created) {
    auto self = impl_;
    self->Start([self, s] { self->Run(s); });
  }
  return {};
}

bool Manager::CheckHasOpenStream(const std::string& url) const {
  std::lock_guard lock(impl_->mu);
  return impl_->streams.count(url) != 0;
}

size_t Manager::ViewerCount(const std::string& url) const {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->streams.find(url);
    if (it == impl_->streams.end()) return 0;
    s = it->second;
  }
  std::lock_guard lock(s->mu);
  return s->viewers.size();
}

}  // namespace pellum::stream
