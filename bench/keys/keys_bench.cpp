// A key press on the panel until its key display is at a WebSocket client:
// the key-state report (event 0x60000) is classified by the key trigger,
// whose key event (1001) goes, as the runtime posts it, on the keyboard
// service's own queue; the service's press feedback (0x101301) goes out
// through the key-display adapter and the runtime's WebSocket server to a
// connected client. Beside it, in the same run and alternating with it, the
// same display frame is broadcast bare through the same adapter and server.
//
// BM_KeyReportToDisplay reports median_us (press or release report until the
// client has read the frame), bare_median_us (broadcast until read) and
// x_bare, the ratio of the two medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/hwcontroller/trellum/ostrand/ostrand.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/internal/manager/manager.h"
#include "corvane/plugin/testing/fakes.h"
#include "platform/web/web.h"
#include "ws_client.h"
#include "zel/json.h"
#include "zel/websocket_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace pudp = corvane::protocol::udp;
namespace uniform = corvane::protocol::uniform;
namespace trigger = corvane::servicehandler::trellum::keyboard::trigger::internal::manager;
namespace command = corvane::servicehandler::trellum::keyboard::command::internal::manager;

constexpr int kRounds = 2000;
constexpr uint32_t kKeyDisplays = 0x101301;

// Posted events go, in order, to one receiver on a thread of its own, as the
// runtime delivers posted events to each receiving object.
class QueuedEvents final : public zel::IEventDispatcher {
 public:
  explicit QueuedEvents(zel::IMessageHandler* receiver) : receiver_(receiver), worker_([this] { Run(); }) {}
  ~QueuedEvents() override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  zel::Error RegisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::EventPtr AllocEvent(uint32_t code, zel::Any data, std::string source) override {
    auto e = std::make_shared<corvane::testing::PostedEvent>();
    e->code = code;
    e->data = std::move(data);
    e->source = std::move(source);
    return e;
  }
  zel::Error PostEvent(const zel::EventPtr& event) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(event);
    }
    cv_.notify_one();
    return {};
  }
  zel::Error SendEvent(const zel::EventPtr& event, zel::DeliveryPolicy) override {
    return PostEvent(event);
  }

 private:
  void Run() {
    for (;;) {
      zel::EventPtr e;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        e = queue_.front();
        queue_.pop_front();
      }
      auto m = zel::AllocMessage(zel::kMessageTypeEvent, e->GetCode(), e->GetData(), e->GetSource());
      (void)receiver_->HandleMessage(*m);
    }
  }
  zel::IMessageHandler* receiver_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<zel::EventPtr> queue_;
  bool done_ = false;
  std::thread worker_;
};

pudp::Frame Report(int pressed) {
  pudp::Frame f;
  pudp::FrameRequestBody body;
  body.Data.assign(32, 0xFF);
  if (pressed >= 0) body.Data[pressed / 8] &= static_cast<uint8_t>(~(1u << (pressed % 8)));
  f.RequestBody.push_back(std::move(body));
  return f;
}

double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Reads until a key-display frame arrives; false on a time-out.
bool ReadDisplay(zeltest::WsClient& client) {
  for (;;) {
    auto got = client.Read(std::chrono::seconds(5));
    if (!got.ok()) return false;
    auto msg = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(got->data()), got->size()));
    if (msg.ok() && msg->Tag == kKeyDisplays) return true;
  }
}

void BM_KeyReportToDisplay(benchmark::State& state) {
  std::ifstream in(std::string(CORVANE_CONFIG_DIR) + "/key.xml");
  std::stringstream text;
  text << in.rdbuf();
  config::KeyConfig keys;
  if (zel::Error err = config::UnmarshalXML(text.str(), keys)) {
    state.SkipWithError(err.Text().c_str());
    return;
  }
  corvane::testing::MapDataCenter dc;
  dc.Put(20002, keys);
  auto quiet = std::make_shared<corvane::testing::QuietLogger>();

  auto server = zel::NewWebSocketServer();
  zel::WebSocketConfig wsConfig;
  wsConfig.OnMessage = [](const zel::ConnPtr&, std::string_view) { return zel::Error(); };
  (void)server->Initializer(wsConfig);
  platform::web::App app(platform::web::Config{});
  app.Get("/ws", [s = server.get()](platform::web::Ctx& c) { return s->UpgradeFiber(c); });
  auto port = app.Bind("127.0.0.1:0");
  if (!port.ok()) {
    state.SkipWithError(port.error().Text().c_str());
    return;
  }

  corvane::hwcontroller::trellum::ostrand::Manager ostrand;
  ostrand.WebSocket.Set(server.get());
  auto service = std::make_shared<command::Manager>();
  service->DataCenter.Set(&dc);
  service->Ostrand.Set(&ostrand);
  service->SetLogger(quiet);
  service->SetObjectName("servicehandler.trellum.keyboard.command");
  (void)service->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady));
  QueuedEvents toService(service.get());
  trigger::Manager keyTrigger;
  keyTrigger.DataCenter.Set(&dc);
  keyTrigger.EventDispatcher.Set(&toService);
  keyTrigger.SetLogger(quiet);
  keyTrigger.SetObjectName("servicehandler.trellum.keyboard.tigger");
  keyTrigger.LoadConfig();

  auto client = zeltest::WsClient::Dial(*port, "/ws");
  if (!client.ok()) {
    state.SkipWithError(client.error().Text().c_str());
    return;
  }
  while (server->Connections() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  model::DataChangeWarp warp;
  warp.Tag = kKeyDisplays;
  warp.Data = zel::json::ToValue(std::vector<model::KeyDisplayInfo>{{corvane::protocol::key::Press, 12, "", ""}});
  auto frame = uniform::Encode(warp);
  if (!frame.ok()) {
    state.SkipWithError(frame.error().Text().c_str());
    return;
  }

  std::vector<double> keyTimes;
  std::vector<double> bareTimes;
  for (auto _ : state) {
    keyTimes.clear();
    bareTimes.clear();
    for (int i = 0; i < kRounds; ++i) {
      // A press, then its release (each one display), on keys 12 to 15 in
      // turn so that no press follows its own key's within the double-click time.
      const int key = 12 + (i / 2) % 4;
      auto report = zel::AllocMessage(zel::kMessageTypeEvent, 0x60000, Report(i % 2 == 0 ? key : -1),
                                      "hwcontroller.trellum.udp");
      auto start = Clock::now();
      (void)keyTrigger.HandlePressKeyEvent(*report);
      if (!ReadDisplay(**client)) {
        state.SkipWithError("no key display within 5 s");
        return;
      }
      keyTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());

      start = Clock::now();
      ostrand.SendData(*frame);
      if (!ReadDisplay(**client)) {
        state.SkipWithError("no bare frame within 5 s");
        return;
      }
      bareTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  const double k = Median(keyTimes);
  const double b = Median(bareTimes);
  state.counters["median_us"] = k;
  state.counters["bare_median_us"] = b;
  state.counters["x_bare"] = k / b;
  (*client)->Close();
  server->CloseAll(1000);
  (void)app.ShutdownWithTimeout(std::chrono::seconds(5));
}

BENCHMARK(BM_KeyReportToDisplay)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
