#include "pellum/stream/rtsp.h"

#include "platform/dynlib/dynlib.h"

#include <cctype>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace pellum::stream::rtsp {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<void (*)(int, const std::string&)> logSink{nullptr};

// FFmpeg is loaded when the first stream is dialled, not with the program:
// its libraries pull in well over a hundred others (codecs, TLS, X11, glib),
// whose loading and initialisers would cost every start of the program tens
// of milliseconds and its resident memory about 25 MiB, while most consoles
// never relay a camera stream.
#define PELLUM_AV_FUNCTIONS(X)                                                         \
  X(av_dict_free) X(av_dict_set) X(av_dict_set_int) X(av_log_format_line2)             \
  X(av_log_set_callback) X(av_packet_alloc) X(av_packet_free) X(av_packet_get_side_data) \
  X(av_packet_unref) X(av_read_frame) X(av_rescale_q) X(av_strerror) X(avcodec_get_name) \
  X(avformat_alloc_context) X(avformat_close_input) X(avformat_network_init)           \
  X(avformat_open_input)

#define PELLUM_AV_STRING2(x) #x
#define PELLUM_AV_STRING(x) PELLUM_AV_STRING2(x)

struct Av {
#define PELLUM_AV_MEMBER(name) decltype(&::name) name = nullptr;
  PELLUM_AV_FUNCTIONS(PELLUM_AV_MEMBER)
#undef PELLUM_AV_MEMBER
};

// The library of the major version the program was built against (which
// fixes the layout of the structures it reads); its dependencies
// (libavcodec, libavutil) come with it and dlsym finds their symbols too.
constexpr const char* kAvFormatLibrary = "libavformat.so." PELLUM_AV_STRING(LIBAVFORMAT_VERSION_MAJOR);

Av av;  // set once by LoadAv, read only after it

std::string LoadAv() {
  auto lib = platform::dynlib::Open(kAvFormatLibrary);
  if (!lib) return "rtsp: " + lib.error().Text();
  Av loaded;
#define PELLUM_AV_LOAD(name)                                 \
  if (!platform::dynlib::Find(lib.value(), #name, loaded.name)) \
    return std::string("rtsp: ") + kAvFormatLibrary + ": no " #name;
  PELLUM_AV_FUNCTIONS(PELLUM_AV_LOAD)
#undef PELLUM_AV_LOAD
  av = loaded;  // the library stays loaded for the life of the process
  return {};
}

void OnAvLog(void* avcl, int level, const char* fmt, va_list args) {
  auto sink = logSink.load();
  if (sink == nullptr || level > AV_LOG_WARNING) return;
  char line[1024];
  int prefix = 1;
  av.av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
  std::string text = Scrub(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) sink(level, text);
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, buf, sizeof buf);
  return buf;
}

std::string CodecName(AVCodecID id) {
  if (id == AV_CODEC_ID_H264) return "H264";
  if (id == AV_CODEC_ID_HEVC) return "H265";
  std::string name = av.avcodec_get_name(id);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

class AvClient final : public Client {
 public:
  ~AvClient() override {
    if (ctx_ != nullptr) av.avformat_close_input(&ctx_);
    if (pkt_ != nullptr) av.av_packet_free(&pkt_);
  }

  zel::Error Open(const std::string& url, const DialOptions& o) {
    options_ = o;
    pkt_ = av.av_packet_alloc();
    ctx_ = av.avformat_alloc_context();
    if (ctx_ == nullptr || pkt_ == nullptr) return zel::Error("rtsp: out of memory");
    ctx_->interrupt_callback.callback = &AvClient::OnInterrupt;
    ctx_->interrupt_callback.opaque = this;
    SetDeadline(o.dialTimeout);
    AVDictionary* opts = nullptr;
    av.av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    av.av_dict_set(&opts, "allowed_media_types", "video", 0);
    av.av_dict_set_int(&opts, "timeout", static_cast<int64_t>(o.ioTimeout.count()) * 1000, 0);
    int rc = av.avformat_open_input(&ctx_, url.c_str(), nullptr, &opts);
    av.av_dict_free(&opts);
    if (rc < 0) {
      ctx_ = nullptr;  // freed by the failed open
      return zel::Error("dial " + Scrub(url) + ": " + (interrupted_ ? "interrupted" : AvError(rc)));
    }
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
      if (ctx_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        video_ = static_cast<int>(i);
        break;
      }
    }
    if (video_ < 0) return zel::Error("dial " + Scrub(url) + ": no video stream");
    const AVCodecParameters* par = ctx_->streams[video_]->codecpar;
    std::lock_guard lock(mu_);
    codec_.name = CodecName(par->codec_id);
    codec_.h264 = par->codec_id == AV_CODEC_ID_H264;
    if (par->extradata != nullptr && par->extradata_size > 0)
      codec_.extradata.assign(reinterpret_cast<const char*>(par->extradata), par->extradata_size);
    return {};
  }

  Codec CurrentCodec() const override {
    std::lock_guard lock(mu_);
    return codec_;
  }

  Event Read() override {
    if (pending_) {
      Event e;
      e.kind = Event::kPacket;
      e.packet = std::move(*pending_);
      pending_.reset();
      return e;
    }
    for (;;) {
      SetDeadline(options_.ioTimeout);
      int rc = av.av_read_frame(ctx_, pkt_);
      if (rc < 0) {
        Event e;
        e.why = interrupted_ ? "interrupted" : AvError(rc);
        return e;
      }
      if (pkt_->stream_index != video_) {
        av.av_packet_unref(pkt_);
        continue;
      }
      Packet p;
      p.received = Clock::now();
      p.keyFrame = (pkt_->flags & AV_PKT_FLAG_KEY) != 0;
      p.data.assign(reinterpret_cast<const char*>(pkt_->data), pkt_->size);
      const AVRational tb = ctx_->streams[video_]->time_base;
      const int64_t dts = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
      const int64_t pts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : dts;
      if (dts != AV_NOPTS_VALUE) {
        if (first_ == AV_NOPTS_VALUE) first_ = dts;
        p.timeMs = av.av_rescale_q(dts - first_, tb, AVRational{1, 1000});
        p.compositionMs = av.av_rescale_q(pts - dts, tb, AVRational{1, 1000});
      }
      size_t sideSize = 0;
      const uint8_t* side = av.av_packet_get_side_data(pkt_, AV_PKT_DATA_NEW_EXTRADATA, &sideSize);
      av.av_packet_unref(pkt_);
      if (side != nullptr && sideSize > 0) {
        {
          std::lock_guard lock(mu_);
          codec_.extradata.assign(reinterpret_cast<const char*>(side), sideSize);
        }
        pending_ = std::move(p);
        Event e;
        e.kind = Event::kCodecChanged;
        return e;
      }
      Event e;
      e.kind = Event::kPacket;
      e.packet = std::move(p);
      return e;
    }
  }

  void Interrupt() override { interrupted_ = true; }

 private:
  static int OnInterrupt(void* opaque) {
    auto* self = static_cast<AvClient*>(opaque);
    if (self->interrupted_) return 1;
    return Clock::now().time_since_epoch().count() > self->deadline_.load() ? 1 : 0;
  }
  void SetDeadline(std::chrono::milliseconds d) {
    deadline_ = (Clock::now() + d).time_since_epoch().count();
  }

  DialOptions options_;
  AVFormatContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int video_ = -1;
  int64_t first_ = AV_NOPTS_VALUE;
  std::atomic<bool> interrupted_{false};
  std::atomic<Clock::rep> deadline_{0};
  mutable std::mutex mu_;
  Codec codec_;
  std::optional<Packet> pending_;
};

}  // namespace

std::string Scrub(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t scheme = text.find("://", i);
    if (scheme == std::string_view::npos) break;
    size_t start = scheme + 3;
    size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '"' &&
           text[end] != '\'' && text[end] != '\n')
      ++end;
    size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(i, start - i));
    out.append(at == std::string_view::npos ? text.substr(start, end - start)
                                            : text.substr(start + at + 1, end - start - at - 1));
    i = end;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

void SetLogSink(void (*sink)(int level, const std::string& line)) {
  // The callback goes to FFmpeg when it is loaded (the first Dial); it
  // reads the sink at every line.
  logSink = sink;
}

zel::Result<std::unique_ptr<Client>> Dial(const std::string& url, const DialOptions& options) {
  static std::once_flag load;
  static std::string loadError;
  std::call_once(load, [] {
    loadError = LoadAv();
    if (!loadError.empty()) return;
    av.avformat_network_init();
    // FFmpeg's default log writes addresses as given: never to standard error.
    av.av_log_set_callback(&OnAvLog);
  });
  if (!loadError.empty()) return zel::Error(loadError);
  auto cli = std::make_unique<AvClient>();
  if (zel::Error err = cli->Open(url, options)) return err;
  return std::unique_ptr<Client>(std::move(cli));
}

}  // namespace pellum::stream::rtsp
