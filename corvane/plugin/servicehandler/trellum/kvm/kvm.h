// The KVM service component "go.corvane.servicehandler.trellum.kvm".
//
// Forwarding: the console PC's main screen shows the MVR picture right of
// x = openWindowX. While forwarding is on, a pointer position inside the
// picture is mapped onto the screens of the device behind the MVR input (the
// active preset's screens, side by side) as an absolute MCU position 0..32767
// and sent to the MCU's mouse emulation; keys go to its keyboard emulation
// while the pointer is inside the picture. Leaving the picture releases all
// keys and parks the MCU pointer on the left edge of the active screen.
//
// Mouse reports go through a queue of one record to a consumer task that
// makes the (slow) MCU calls: while the MCU is busy only the newest position
// with an unchanged button state waits, and no button change is dropped.
// Reports are handled one at a time in arrival order. Without a main screen
// at run there is no consumer and forwarding cannot be switched on. A stop
// changes nothing (forwarding, queue and consumer stay); shutdown ends the
// consumer.
//
// The forwarding flag and the six mapping parameters are published together
// under one lock. Preset commands run one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/processor.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/servicehandler/trellum/kvm/api/kvm.h"
#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::kvm {

namespace model = protocol::model;
namespace config = protocol::config;

// The mapping of main-screen positions onto the MCU's coordinates.
struct MouseParam {
  int64_t beforeActiveScreenTotalWidth = 0;
  int64_t totalWidth = 0;
  int64_t maxScreenHeight = 0;
  double scaleX = 0;
  double scaleY = 0;
  int64_t openWindowX = 0;
  bool operator==(const MouseParam&) const = default;
};

// The parameters for a preset on a main screen; an error when the preset has
// no screen of its main screen index ("can not find active screen") or a
// size is zero or negative.
zel::Result<MouseParam> CalcMouseParam(const model::KVMPreset& preset, const config::Screen& main);
// The MCU position of a queued record (x already relative to openWindowX).
model::KVMMouseControl MapToMcu(const model::KVMMouseControl& record, const MouseParam& p);

class KVM final : public zel::Component {
 public:
  zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{this,
                                                                  "hwcontroller.trellum.mcu"};
  zel::Inject<corvane::servicehandler::trellum::mvr::api::IMvr> MVR{this,
                                                                    "servicehandler.trellum.mvr"};
  zel::Inject<corvane::hwcontroller::trellum::fpga::api::IFpga> Fpga{this,
                                                                     "hwcontroller.trellum.fpga"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IEventDispatcher> Eventdispatcher{this, "eventDispatcher"};

  KVM();
  ~KVM() override;

  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }

  bool Enabled() const;
  MouseParam Param() const;

  zel::Error setKVMMouseParam(const model::KVMPreset& preset);
  void compareActiveMVRToEnableKVM(const model::KVMPreset& preset);
  // False (and forwarding stays off) while no consumer task runs.
  bool openKVM();
  void closeKVM();

 protected:
  zel::Error OnReady() override;
  zel::Error OnRun() override;
  zel::Error OnShutdown() override;

 private:
  // ---- forwarding
  zel::Reply EnableKVM(const zel::IMessage& msg);
  zel::Reply handleMouseInfo(const zel::IMessage& msg);
  zel::Reply handleKeyboardInfo(const zel::IMessage& msg);
  void keyboardControlHandler(const model::KeyboardControl& report);
  void setMousePointFromRightToLeft(int64_t xl, int64_t yl, int64_t x, int64_t y,
                                    uint8_t keyState, uint8_t wheel);
  zel::Result<config::Screen> GetMainScreenXMLConfig();
  void consumeMouseEvChan();
  void mouseControlHandler(const model::KVMMouseControl& record);
  // The queue of one record.
  bool Put(const model::KVMMouseControl& record);
  bool TakeQueued();
  std::optional<model::KVMMouseControl> Take();

  // ---- presets
  zel::Reply addKVMPreset(const zel::IMessage& msg);
  zel::Reply editKVMPreset(const zel::IMessage& msg);
  zel::Reply deleteKVMPreset(const zel::IMessage& msg);
  zel::Reply getKVMPresetList(const zel::IMessage& msg);
  zel::Reply activeKVMPreset(const zel::IMessage& msg);
  zel::Reply onOffMedia(const zel::IMessage& msg);
  zel::Result<std::vector<model::KVMPreset>> Presets(const datacenter::api::Keys& keys = {});
  zel::Result<int64_t> MaxCount();
  // Recomputes the parameters, then follows the MVR selection; forwarding
  // off when the parameters cannot be had.
  zel::Error Follow(const model::KVMPreset& preset);
  std::string Source() const;

  zel::LoggerPtr logger_;

  mutable std::mutex stateMu_;  // kvmEnableStatus_ and calcMouseParam_ together
  bool kvmEnableStatus_ = false;
  MouseParam calcMouseParam_;

  std::mutex reportMu_;  // one report at a time, in arrival order
  struct MousePoint {
    int64_t X = 0;
    int64_t Y = 0;
  } lastMousePos_;
  model::KVMMouseControl lastSendMouseEv_;
  config::Screen mainScreenConfig_;

  std::mutex queueMu_;
  std::condition_variable queueCv_;
  std::optional<model::KVMMouseControl> mouseEvChan_;
  bool queueClosed_ = false;
  bool consumerRunning_ = false;

  std::mutex presetMu_;  // one preset command at a time
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.kvm" 1.0.0; a new KVM per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::kvm
