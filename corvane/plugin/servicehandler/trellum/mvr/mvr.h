// The MVR service "go.corvane.servicehandler.trellum.mvr": which of the three
// MVR inputs (0 MVR1, 1 MVR2, 2 HDMI) the main MCU shows in the MVR window of
// the main screen (windows 0..2, one per input), following the inputs'
// timing reports, with the FPGA's no-signal picture and the pushes that tell
// clients and the KVM agent whether the MVR picture is on.
//
// Selection: -1 no input has a signal (windows closed), 0..2 that input is
// shown, 3 the picture is switched off while inputs may have a signal.
//
// Every change of the selection runs as one unit with its window commands
// (unitMu_), so a timing report, a route and a panel key never interleave
// their MCU requests; the getters read a copy under a short lock of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::mvr {

using api::MVRStates;

// The selection after a signal change (the first matching rule): no input
// enabled: -1 when the selection is 3 or the aging test runs, else it stays;
// selection 3 or -1: 3; an enabled selection stays; otherwise the smallest
// enabled input above it, or the lowest.
int64_t SourceAfterSignalChange(int64_t current, const std::vector<int64_t>& enabled, bool aging);
// One step of the cycle: the enabled inputs ascending, then 3; -1 with no
// enabled input; a selection that is not enabled steps to the smallest
// enabled input above it, or the lowest.
int64_t SourceByCycle(int64_t current, const std::vector<int64_t>& enabled);
// One step by direction (not 0): 1 the previous enabled input, any other the
// next, both wrapping; a selection that is not enabled gives the lowest; -1
// with no enabled input. Never 3.
int64_t SourceByDirection(int64_t current, const std::vector<int64_t>& enabled, int64_t direction);

class Manager final : public zel::Component, public api::IMvr {
 public:
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this, "hwcontroller.trellum.mcu"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> FPGA{this,
                                                                    "hwcontroller.trellum.fpga"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};

  // Tests: a logger without the runtime.
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }

  // IMvr
  bool CheckMVRSourcesAllEmpty() override;
  std::vector<int64_t> GetEnableSources(const MVRStates& states) override;
  int64_t GetMVRSelectSource() override;
  MVRStates GetMVRStates() override;
  zel::Result<int64_t> PutNextSource() override;

  bool IsAgingTest() const;
  // Reads the three inputs' timings; the selection becomes -1 when none has
  // a signal, else 3. No window changes.
  void Start();

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  zel::Reply GetMVRStateList(const zel::IMessage& msg);
  zel::Reply GetMVRState(const zel::IMessage& msg);
  zel::Reply EnableMVR(const zel::IMessage& msg);
  zel::Reply SwitchSource(const zel::IMessage& msg);
  zel::Reply handleMCUSourceTimingChange(const zel::IMessage& msg);
  zel::Reply handleServiceOpenClose(const zel::IMessage& msg);

  // With unitMu_ held.
  zel::Result<int64_t> openWindowByDirection(int64_t direction);
  zel::Error enableMVR(int64_t enable);
  zel::Error openWindow(int64_t input);
  zel::Error MVRCloseWindow();
  zel::Result<protocol::model::ReqResolution> mainScreenLayout();

  void setSelection(int64_t selection);
  void postEventMVRStateList(const MVRStates& states);
  void pushStateList(const MVRStates& states);
  void pushMVRState(int64_t selection);

  zel::LoggerPtr logger_;
  std::mutex unitMu_;           // one selection change with its window commands at a time
  mutable std::mutex stateMu_;  // the three fields below
  bool isAgingTest_ = false;
  int64_t selectSource_ = api::MVRNoInput;
  MVRStates mvrStateList_{0, 0, 0};
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.mvr" 1.0.0; a new object per call.
// Registered with the keyboard services, whose collaborator it is, under the
// plugin "go.corvane.servicehandler.trellum".
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::mvr
