// A T-bar report of the MIDI MCU (event 0xF3020000, a device frame) handled
// by the keyboard service until the PUT of its position has reached the
// selected device's server, a platform/web server on 127.0.0.1; the service
// sends on its own kept connection. Beside it, alternating in the same run,
// the same PUT (same headers and body) goes out bare through one libcurl
// handle that keeps its connection.
//
// BM_TBarReportToDevice reports median_us (report until the device has the
// request), bare_median_us, x_bare (the ratio of the medians), rate_per_s and
// bare_rate_per_s (requests a second, one after the other) and rate_ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/udp/frame.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"
#include "corvane/plugin/testing/fakes.h"
#include "platform/web/web.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace pudp = corvane::protocol::udp;
namespace tag = corvane::datacenter::api::tag;
namespace t = corvane::servicehandler::trellum::keyboard::command::testing;
namespace command = corvane::servicehandler::trellum::keyboard::command;

constexpr int kRounds = 2000;

// Formats every line as the service would, then drops it.
class DroppingLogger final : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel, std::string_view line) override { if (getenv("TBAR_BENCH_LOG")) fprintf(stderr, "%.*s\n", (int)line.size(), line.data()); }
  void Flush() override {}
};

// The device's T-bar route: counts the requests that arrived.
class Device {
 public:
  Device() {
    app_.Add("PUT", "/tessil/v1/screen/selected/tbar", [this](platform::web::Ctx& c) {
      {
        std::lock_guard lock(mu_);
        ++count_;
      }
      cv_.notify_all();
      return c.SendString("{}");
    });
    auto port = app_.Bind("127.0.0.1:0");
    port_ = port.ok() ? *port : 0;
  }
  ~Device() { (void)app_.Shutdown(); }
  uint16_t Port() const { return port_; }
  int64_t Count() {
    std::lock_guard lock(mu_);
    return count_;
  }
  bool WaitFor(int64_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= n; });
  }

 private:
  platform::web::App app_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// One libcurl handle, its connection kept, with the service's headers.
class BarePut {
 public:
  explicit BarePut(const std::string& url) : curl_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Authorization: token-of-the-device");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 2000L);
  }
  ~BarePut() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  bool Put(uint32_t percent) {
    body_ = R"({"percent":)" + std::to_string(percent) + R"(,"effectSelect":1})";
    const std::string time = "Performancetime: " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                      std::chrono::system_clock::now().time_since_epoch())
                                                                      .count());
    curl_slist* h = curl_slist_append(nullptr, time.c_str());
    for (curl_slist* p = headers_; p; p = p->next) h = curl_slist_append(h, p->data);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    const bool ok = curl_easy_perform(curl_) == CURLE_OK;
    curl_slist_free_all(h);
    return ok;
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

zel::Any BarReport(uint16_t seq, uint16_t adc) {
  pudp::Frame f;
  f.Head.FrameSeqNumber = seq;
  f.FrameBody.DeviceIndex = pudp::DeviceIndexOfMIDIMCU;
  pudp::FrameRequestBody body;
  body.CommandCode = 0xF3020000;
  body.Data = {0, static_cast<uint8_t>(adc & 0xFF), static_cast<uint8_t>(adc >> 8)};
  f.RequestBody.push_back(std::move(body));
  return zel::Any(std::move(f));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_TBarReportToDevice(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Device device;
  config::FeatureConfig feature;
  feature.Device.Caps.Support = 1;
  t::RealDataCenter dc(config::KeyConfig{}, feature);
  t::LidMcu mcu;
  t::PushSink sink;
  auto m = std::make_shared<command::internal::manager::Manager>();
  m->Mcu.Set(&mcu);
  m->DataCenter.Set(dc.get());
  m->Pusher.Set(&sink);
  m->Ostrand.Set(&sink);
  t::AcceptingCommands commands;
  corvane::testing::EventRecorder events;
  m->CommandDispatcher.Set(&commands);
  m->EventDispatcher.Set(&events);
  m->SetLogger(std::make_shared<DroppingLogger>());
  m->SetObjectName(std::string(command::api::ObjectName));
  (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady));
  (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun));

  model::Device d;
  d.SN = "SN-T";
  d.IP = "127.0.0.1";
  model::DeviceProtocol http;
  http.Port = device.Port();
  http.LinkType = "http";
  d.Protocols = {http};
  (void)dc.get()->SetData(tag::DataCenterMemDataDeviceInfo, d, {zel::Any(d.SN)});
  (void)dc.get()->SetData(tag::DataCenterMemDataDeviceToken, std::string("token-of-the-device"), {zel::Any(d.SN)});
  model::TrellumDataChange selected;
  selected.SN = d.SN;
  m->GetCommon()->mixed.SetCurrentDeviceData(selected);

  BarePut bare("http://127.0.0.1:" + std::to_string(device.Port()) + "/tessil/v1/screen/selected/tbar");
  std::vector<double> reports, baseline;
  double reportTotal = 0, bareTotal = 0;
  uint16_t seq = 0;
  int64_t arrived = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      // Positions away from the ends, never the same twice in a row.
      const uint16_t adc = static_cast<uint16_t>(1100 + (i % 2) * 1000 + (i % 7) * 10);
      auto start = Clock::now();
      (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, command::api::EventBarReport, BarReport(++seq, adc)));
      if (!device.WaitFor(++arrived)) {
        state.SkipWithError("the device did not get the T-bar request");
        break;
      }
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      reports.push_back(us);
      reportTotal += us;

      start = Clock::now();
      if (!bare.Put(static_cast<uint32_t>(i % 100)) || !device.WaitFor(++arrived)) {
        state.SkipWithError("bare PUT failed");
        break;
      }
      const double bareUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      baseline.push_back(bareUs);
      bareTotal += bareUs;
    }
  }
  (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
  (void)m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemShutdown));

  const double median = Median(reports), base = Median(baseline);
  const double rate = reportTotal > 0 ? reports.size() / (reportTotal / 1e6) : 0;
  const double bareRate = bareTotal > 0 ? baseline.size() / (bareTotal / 1e6) : 0;
  state.counters["median_us"] = median;
  state.counters["bare_median_us"] = base;
  state.counters["x_bare"] = base > 0 ? median / base : 0;
  state.counters["rate_per_s"] = rate;
  state.counters["bare_rate_per_s"] = bareRate;
  state.counters["rate_ratio"] = bareRate > 0 ? rate / bareRate : 0;
  curl_global_cleanup();
}
BENCHMARK(BM_TBarReportToDevice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
