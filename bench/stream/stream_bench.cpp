// The stream relay beside a bare remux of the same camera stream, in one run:
//
//   stream_bench [--seconds 8]
//
// A clip made with ffmpeg (640x360, 25 frames per second, a key frame every
// 25) is served by rtsp_source.py, whose pad probe prints when each frame
// enters the RTP payloader (the send time) and a hash of its last NAL unit.
// Each receiver hashes the last NAL unit of every FLV video tag it reads, and
// the matching send time gives that frame's latency (both clocks are the
// machine's monotonic clock).
//
//   baseline  ffmpeg -rtsp_transport tcp -i <url> -c copy -f flv pipe:1
//   relay     pellum::stream in a process of its own behind a web server,
//             1 and 8 WebSocket viewers
//
// Printed: latency p50/p90 per receiver, the CPU time per second of the
// remuxing process (ffmpeg, or the relay's process), and the relay's ratios
// to the baseline (targets with one viewer: p50 <= 1.5x, CPU <= 2x).
#include <fcntl.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pellum/stream/stream.h"
#include "platform/web/web.h"
#include "ws_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::string Hash16(std::string_view d) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(d.data()), d.size(), md);
  char hex[41];
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return std::string(hex, 16);
}

// The last NAL unit of 4-byte length-prefixed NAL units.
std::string_view LastNal(std::string_view d) {
  std::string_view last = d;
  size_t i = 0;
  while (i + 4 <= d.size()) {
    const uint32_t n = (uint32_t(uint8_t(d[i])) << 24) | (uint32_t(uint8_t(d[i + 1])) << 16) |
                       (uint32_t(uint8_t(d[i + 2])) << 8) | uint8_t(d[i + 3]);
    if (n == 0 || i + 4 + n > d.size()) break;
    last = d.substr(i + 4, n);
    i += 4 + n;
  }
  return last;
}

// Send times by frame hash, from the source's probe lines.
struct SendTimes {
  std::mutex mu;
  std::map<std::string, int64_t> at;
  void Add(const std::string& hash, int64_t ns) {
    std::lock_guard lock(mu);
    at.insert_or_assign(hash, ns);  // a clip played again sends the same frames anew
  }
  bool Find(const std::string& hash, int64_t& ns) {
    std::lock_guard lock(mu);
    auto it = at.find(hash);
    if (it == at.end()) return false;
    ns = it->second;
    return true;
  }
};

// Latencies of matched frames (ms), received after `from`.
struct Receiver {
  std::mutex mu;
  std::vector<double> ms;
  int unmatched = 0;
  void Tag(std::string_view avcBody, SendTimes& sent, int64_t from) {
    // avcBody: frame/codec byte, packet type, composition time, NAL units.
    if (avcBody.size() < 6 || avcBody[1] != 1) return;
    const int64_t now = NowNs();
    if (now < from) return;
    int64_t t = 0;
    std::lock_guard lock(mu);
    if (sent.Find(Hash16(LastNal(avcBody.substr(5))), t)) {
      ms.push_back(double(now - t) / 1e6);
    } else {
      ++unmatched;
    }
  }
  double Pct(double p) {
    std::lock_guard lock(mu);
    if (ms.empty()) return 0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
  }
};

pid_t SpawnPiped(const std::vector<std::string>& args, int& outFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  outFd = fds[0];
  return pid;
}

// User and system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char buf[2048];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state(3) ... utime(14) stime(15).
  std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The relay's process: a web server whose "/video?url=" hands the request
// to the relay. Writes its port to `portFd`, then serves until killed.
[[noreturn]] void RelayProcess(int portFd) {
  platform::web::App app;
  app.Get("/video", [](platform::web::Ctx& c) {
    return pellum::stream::Manager::GetInstance(nullptr, nullptr).OpenStream(c, c.Query("url"));
  });
  auto port = app.Bind("127.0.0.1:0");
  const uint16_t p = port.ok() ? *port : 0;
  (void)!write(portFd, &p, sizeof p);
  for (;;) pause();
}

struct Result {
  double p50 = 0, p90 = 0, cpuPerSec = 0;
  size_t frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 8;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  // The relay's process first, while this one has no threads.
  int portPipe[2];
  if (pipe(portPipe) != 0) return 1;
  const pid_t relay = fork();
  if (relay == 0) {
    close(portPipe[0]);
    RelayProcess(portPipe[1]);
  }
  close(portPipe[1]);
  uint16_t relayPort = 0;
  if (read(portPipe[0], &relayPort, sizeof relayPort) != sizeof relayPort || relayPort == 0) {
    std::fprintf(stderr, "stream_bench: the relay did not start\n");
    return 1;
  }

  const fs::path dir = fs::temp_directory_path() / ("stream_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path clip = dir / "clip.mp4";
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 120 "
                           "-c:v libx264 -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 '" +
                           clip.string() + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "stream_bench: ffmpeg could not make the clip\n");
    Stop(relay);
    return 1;
  }

  // The source and its probe lines.
  int srcFd = -1;
  const pid_t source = SpawnPiped({"/usr/bin/python3", RTSP_SOURCE_SCRIPT, "--address", "127.0.0.51", "--file",
                                   clip.string(), "--probe"},
                                  srcFd);
  SendTimes sent;
  std::string url;
  std::mutex urlMu;
  std::thread lines([&] {
    FILE* f = fdopen(srcFd, "r");
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      long long pts = 0, ns = 0;
      char hash[64];
      if (std::sscanf(line, "sent %lld %lld %63s", &pts, &ns, hash) == 3) {
        sent.Add(hash, ns);
      } else if (const char* r = std::strstr(line, "rtsp://")) {
        std::lock_guard lock(urlMu);
        url.assign(r, std::strcspn(r, "\r\n"));
      }
    }
  });
  lines.detach();
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(urlMu);
      if (!url.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (url.empty()) {
    std::fprintf(stderr, "stream_bench: the RTSP source did not start\n");
    Stop(source);
    Stop(relay);
    return 1;
  }

  const auto warmup = std::chrono::seconds(1);
  const auto window = std::chrono::seconds(seconds);

  // --- baseline: ffmpeg remuxing to FLV on a pipe
  Result base;
  {
    int fd = -1;
    const pid_t ff = SpawnPiped({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp",
                                 "-i", url, "-c", "copy", "-f", "flv", "pipe:1"},
                                fd);
    Receiver rx;
    const int64_t from = NowNs() + std::chrono::nanoseconds(warmup).count();
    std::atomic<bool> done{false};
    std::thread reader([&] {
      std::string buf;
      char chunk[65536];
      size_t off = 13;  // file header and previous-tag size 0
      while (!done) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, size_t(n));
        while (buf.size() >= off + 11) {
          const size_t len = (size_t(uint8_t(buf[off + 1])) << 16) | (size_t(uint8_t(buf[off + 2])) << 8) |
                             uint8_t(buf[off + 3]);
          if (buf.size() < off + 11 + len + 4) break;
          if (buf[off] == 9) rx.Tag(std::string_view(buf).substr(off + 11, len), sent, from);
          off += 11 + len + 4;
        }
        if (off > (1 << 20)) {
          buf.erase(0, off);
          off = 0;
        }
      }
    });
    std::this_thread::sleep_for(warmup);
    const double cpu0 = CpuSeconds(ff);
    std::this_thread::sleep_for(window);
    const double cpu1 = CpuSeconds(ff);
    done = true;
    Stop(ff);
    close(fd);
    reader.join();
    base = {rx.Pct(0.5), rx.Pct(0.9), (cpu1 - cpu0) / double(seconds), rx.ms.size()};
  }

  // --- the relay with n viewers
  auto relayRun = [&](int viewers) {
    std::vector<std::unique_ptr<zeltest::WsClient>> clients;
    std::string target = "/video?url=";
    for (char c : url) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        target.push_back(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        target += hex;
      }
    }
    for (int i = 0; i < viewers; ++i) {
      auto c = zeltest::WsClient::Dial(relayPort, target);
      if (!c.ok()) {
        std::fprintf(stderr, "stream_bench: viewer: %s\n", c.error().Text().c_str());
        return Result{};
      }
      clients.push_back(std::move(*c));
    }
    std::vector<std::unique_ptr<Receiver>> rx(viewers);
    const int64_t from = NowNs() + std::chrono::nanoseconds(warmup).count();
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < viewers; ++i) {
      rx[i] = std::make_unique<Receiver>();
      readers.emplace_back([&, i] {
        while (!done) {
          auto m = clients[i]->Read(std::chrono::milliseconds(200));
          if (!m.ok()) continue;
          if (m->size() < 16 || m->compare(0, 3, "FLV") == 0) continue;  // the header
          rx[i]->Tag(std::string_view(*m).substr(11, m->size() - 15), sent, from);
        }
      });
    }
    std::this_thread::sleep_for(warmup);
    const double cpu0 = CpuSeconds(relay);
    std::this_thread::sleep_for(window);
    const double cpu1 = CpuSeconds(relay);
    done = true;
    for (auto& t : readers) t.join();
    for (auto& c : clients) c->Close();
    // Every viewer's frames together.
    Receiver all;
    for (auto& r : rx) all.ms.insert(all.ms.end(), r->ms.begin(), r->ms.end());
    Result res{all.Pct(0.5), all.Pct(0.9), (cpu1 - cpu0) / double(seconds), all.ms.size()};
    // Let the relay's idle check end the stream before the next run
    // (the next viewer would share it otherwise; that is fine too).
    return res;
  };
  Result one = relayRun(1);
  Result eight = relayRun(8);

  std::printf("bench/stream: %s, 640x360 25 fps, key frame every 25, %d s per run\n", url.c_str(), seconds);
  std::printf("  ffmpeg remux      p50 %7.2f ms  p90 %7.2f ms  cpu %6.1f ms/s  frames %zu\n", base.p50, base.p90,
              base.cpuPerSec * 1000, base.frames);
  auto line = [&](const char* name, const Result& r) {
    std::printf("  %-16s  p50 %7.2f ms  p90 %7.2f ms  cpu %6.1f ms/s  frames %zu  p50_x %.2f  cpu_x %.2f\n", name,
                r.p50, r.p90, r.cpuPerSec * 1000, r.frames, base.p50 > 0 ? r.p50 / base.p50 : 0,
                base.cpuPerSec > 0 ? r.cpuPerSec / base.cpuPerSec : 0);
  };
  line("relay 1 viewer", one);
  line("relay 8 viewers", eight);
  std::printf("  targets (1 viewer): p50_x <= 1.5, cpu_x <= 2.0: %s\n",
              (one.p50 <= 1.5 * base.p50 && one.cpuPerSec <= 2 * base.cpuPerSec) ? "met" : "NOT met");

  Stop(source);
  Stop(relay);
  fs::remove_all(dir);
  return 0;
}
