// The keyboard command service with a function-key panel, the MIDI section's
// lights and a loopback managed device, for the tests of the function and
// MIDI handlers.
//
// The panel (key mode 1 unless noted): 20 Save, 21 Del, 22 FullDel, 23 Ctrl
// (down on press 7, up on release 5), 24 LayerEffectTimeAdd, 25 Take, 26 Cut,
// 27 PageFunc (modes 1-3), 28 LockPanel, 29 PtzPresetSave, 30 PtzPreset1,
// 31 MVR, 32 MediaChange, 33 TBarLock, 20 in mode 2 PlayCue, 34 in mode 3
// StartTimeCode; LCD key 40 SilkInput. The light configuration has two knob
// lights (MCU 10, 11) and three fader lights (MCU 20-22), all with
// brightness coefficient 2.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "platform/web/web.h"

namespace corvane::servicehandler::trellum::keyboard::command::testing {

namespace mvrapi = corvane::servicehandler::trellum::mvr::api;
using namespace std::chrono_literals;
namespace manager = corvane::servicehandler::trellum::keyboard::command::internal::manager;
namespace handlers = manager::handlers;

// The MVR service: a selection cycle and signal states the test sets.
class RecordingMvr final : public mvrapi::IMvr {
 public:
  int64_t selection = 0;
  std::vector<int64_t> cycle{0, 1, 2, 3};
  mvrapi::MVRStates states{1, 0, 0};
  int steps = 0;
  int64_t GetMVRSelectSource() override { return selection; }
  mvrapi::MVRStates GetMVRStates() override { return states; }
  std::vector<int64_t> GetEnableSources(const mvrapi::MVRStates& s) override {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < 3; ++i) {
      if (s[i] == 1) out.push_back(i);
    }
    return out;
  }
  zel::Result<int64_t> PutNextSource() override {
    ++steps;
    auto it = std::find(cycle.begin(), cycle.end(), selection);
    selection = it == cycle.end() || it + 1 == cycle.end() ? cycle.front() : *(it + 1);
    return selection;
  }
};

// The smart screen's time code: calls noted, the record the test sets.
class RecordingSmartScreen final : public corvane::servicehandler::trellum::smartscreen::api::ISmartScreen {
 public:
  model::TimeCodeInfo info;
  std::vector<std::string> calls;
  model::TimeCodeInfo GetTimeCodeSetting() override { return info; }
  zel::Error PutNextTimeCodeSource() override {
    calls.push_back("source");
    info.SelectedSource = (info.SelectedSource + 1) % 4;
    return {};
  }
  zel::Error PutNextTimeCodeFPS() override {
    calls.push_back("fps");
    info.FPS = (info.FPS + 1) % 4;
    return {};
  }
  zel::Error PutTimeCodeState() override {
    calls.push_back("state");
    info.State = info.State == 0 ? 1 : 0;
    return {};
  }
  zel::Error ResetTimeCodeToStartTime() override {
    calls.push_back("reset");
    return {};
  }
};

class RecordingFpga final : public corvane::hwcontroller::trellum::fpga::api::IFpga {
 public:
  std::vector<uint8_t> noSignal;
  zel::Error SetNoSignal(uint8_t value) override {
    noSignal.push_back(value);
    return {};
  }
  zel::Result<corvane::protocol::udp::Frame> GetFPGAMetric() override { return zel::Error("not used"); }
  zel::Result<model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override { return zel::Error("not used"); }
  zel::Result<corvane::protocol::udp::Frame> GetFPGASmartScreenSource() override { return zel::Error("not used"); }
  zel::Result<corvane::protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t) override {
    return zel::Error("not used");
  }
};

// One request the loopback device received.
struct DeviceRequest {
  std::string method, path, authorization, performanceTime, contentType, body;
};

// A managed device's server on 127.0.0.1 (HTTP, or HTTPS with `tls`) that
// notes every PUT below /tessil/v1/screen/selected/.
class LoopbackDevice {
 public:
  explicit LoopbackDevice(std::optional<platform::web::TlsFiles> tls = std::nullopt, int status = 200) {
    platform::web::Handler note = [this, status](platform::web::Ctx& c) {
      DeviceRequest r;
      r.method = std::string(c.Method());
      r.path = std::string(c.OriginalURL());
      for (const auto& [k, v] : c.RequestHeaders()) {
        if (k == "Authorization") r.authorization = v;
        if (k == "Performancetime") r.performanceTime = v;
        if (k == "Content-Type") r.contentType = v;
      }
      r.body = std::string(c.Body());
      {
        std::lock_guard lock(mu_);
        requests_.push_back(std::move(r));
        cv_.notify_all();
      }
      return c.Status(status).SendString("{}");
    };
    for (const char* p : {"take", "cut", "tbar"}) app_.Add("PUT", std::string("/tessil/v1/screen/selected/") + p, note);
    auto port = app_.Bind("127.0.0.1:0", tls);
    EXPECT_TRUE(port.ok()) << port.error().Text();
    port_ = port.ok() ? *port : 0;
  }
  ~LoopbackDevice() { (void)app_.Shutdown(); }
  uint16_t Port() const { return port_; }
  // Waits for the n-th request.
  std::vector<DeviceRequest> Wait(size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    return requests_;
  }
  std::vector<DeviceRequest> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  platform::web::App app_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DeviceRequest> requests_;
};

config::KeyConfig FunctionPanel();
inline model::DeviceProtocol Proto(int64_t port, std::string linkType) {
  model::DeviceProtocol p;
  p.Port = port;
  p.LinkType = std::move(linkType);
  return p;
}
config::LightConfig MidiLights();

class PanelTest : public ::testing::Test {
 protected:
  void Make(bool lid = true, bool timeCode = false);
  void Start() {
    ASSERT_TRUE(System(zel::kSystemReady).ok());
    ASSERT_TRUE(System(zel::kSystemRun).ok());
  }
  void TearDown() override {
    if (m) (void)System(zel::kSystemStop);
  }
  zel::Reply System(uint32_t code) { return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code)); }
  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data)));
  }
  zel::Reply Event(uint32_t code, zel::Any data = {}) {
    return m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, code, std::move(data)));
  }
  // A single-key event of `type` on `key` (1 single click).
  void Press(int64_t key, int64_t type = 1) {
    ASSERT_TRUE(Event(api::EventKeyEvents, std::vector<model::KeyEvent>{{key, type}}).ok());
  }
  // The selected device's state, as the data-change task sets it.
  void Select(const std::string& sn, std::vector<model::Func> funcs);
  // The device `sn` at 127.0.0.1 with these protocols, and its token.
  void AddDevice(const std::string& sn, std::vector<model::DeviceProtocol> protocols, const std::string& token);
  // The data of the device frame of a report.
  static zel::Any Frame(uint16_t seq, int deviceIndex, std::vector<uint8_t> data);
  // The data of the commands sent to the control client (tag 0x101307).
  std::vector<int64_t> Forwarded() const;
  // Posted events of `code`.
  std::vector<zel::Any> PostedOf(uint32_t code) const;
  handlers::Function& Function() { return m->GetDevice()->Function(); }
  handlers::MIDI& MIDI() { return m->GetDevice()->MIDI(); }

  LidMcu mcu;
  RecordingMvr mvr;
  RecordingSmartScreen smart;
  RecordingFpga fpga;
  std::unique_ptr<RealDataCenter> dc;
  PushSink sink;
  corvane::testing::EventRecorder events;
  std::shared_ptr<corvane::testing::LineLogger> logger = std::make_shared<corvane::testing::LineLogger>();
  std::shared_ptr<manager::Manager> m;

 private:
  AcceptingCommands commands_;
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::testing
