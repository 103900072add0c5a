// Test doubles of the MVR and smart-screen services: a console (main MCU and
// FPGA) that writes each window, overlay, no-signal and time-code request as
// one line and fails the ones a test names, and the push recorder.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/testing/unused_mcu.h"
#include "corvane/plugin/testing/pushes.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::mvr::testing {

namespace model = corvane::protocol::model;

// Lines: "open <window> <source> <x>,<y>,<w>,<h>", "close <window>",
// "osd <n>", "nosignal <n>", "tc <state> <source> <output> <fps> <start>-<end>
// <flags>" (flags: c control, t type, p parameters).
class FakeConsole final : public hwcontroller::trellum::testing::UnusedMcu,
                          public hwcontroller::trellum::fpga::api::IFpga {
 public:
  // Requests whose line starts with a key fail with its error.
  void Fail(const std::string& prefix, zel::Error err = zel::Error("device error code 2")) {
    std::lock_guard lock(mu_);
    fail_[prefix] = std::move(err);
  }
  void Heal() {
    std::lock_guard lock(mu_);
    fail_.clear();
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  // The signal of each input that the timing query answers.
  std::map<int, bool> signal{{0, false}, {1, false}, {2, false}};
  std::vector<model::TimeCodeInfo> timeCodes;  // every time-code record sent

  zel::Result<model::SourceTimingMcuData> GetTimingByInterfaceID(
      model::MCUTimingQueryData req) override {
    if (zel::Error err = Line(zel::Format("timing %d", req.InterfaceID))) return err;
    model::SourceTimingMcuData t{};
    t.InterfaceID = req.InterfaceID;
    if (signal[req.InterfaceID]) {
      t.HActive = 1920;
      t.VActive = 1080;
      t.FreqX100 = 6000;
    }
    return t;
  }
  zel::Error SetMcuScreenSource(int64_t index, int64_t source, model::LayerParam p) override {
    const auto& r = p.Layout;
    return Line(zel::Format("open %d %d %d,%d,%d,%d", index, source, r.X, r.Y, r.W, r.H));
  }
  zel::Error CloseMCUScreenSource(int64_t index) override {
    return Line(zel::Format("close %d", index));
  }
  zel::Error SetTimeCodeParam(model::TimeCodeInfo info, bool c, bool t, bool p) override {
    {
      std::lock_guard lock(mu_);
      timeCodes.push_back(info);
    }
    return Line(zel::Format("tc %d %d %d %d %s-%s %s%s%s", info.State, info.SelectedSource,
                            info.Output, info.FPS, info.TimeCodeStartEndTime.StartTime,
                            info.TimeCodeStartEndTime.EndTime, c ? "c" : "", t ? "t" : "",
                            p ? "p" : ""));
  }
  bool SupportTimeCode() override { return true; }

  zel::Result<protocol::udp::Frame> GetFPGAMetric() override { return No(); }
  zel::Result<model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override { return No(); }
  zel::Result<protocol::udp::Frame> GetFPGASmartScreenSource() override { return No(); }
  zel::Result<protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t enable) override {
    if (zel::Error err = Line(zel::Format("osd %d", enable))) return err;
    return protocol::udp::Frame{};
  }
  zel::Error SetNoSignal(uint8_t value) override { return Line(zel::Format("nosignal %d", value)); }

 private:
  zel::Error Line(std::string line) {
    std::lock_guard lock(mu_);
    for (const auto& [prefix, err] : fail_) {
      if (line.rfind(prefix, 0) == 0) return err;
    }
    lines_.push_back(std::move(line));
    return {};
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::map<std::string, zel::Error> fail_;
};

using Pushes = corvane::testing::PushRecorder;

}  // namespace corvane::servicehandler::trellum::mvr::testing
