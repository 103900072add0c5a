// Stand-ins for the upgrade's collaborators in tests. Every fake writes what
// it is asked into one shared Timeline, so a test can check the order of
// pushes, events, the upgrade flag and the calls to the hardware.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/api/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"
#include "zel/dispatcher.h"
#include "zel/exception.h"
#include "zel/format.h"
#include "zel/json.h"
#include "zel/logger.h"

namespace corvane::servicehandler::trellum::upgrade::testing {

namespace model = protocol::model;

class Timeline {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines that start with `prefix`, in order.
  std::vector<std::string> With(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // Position of the first line equal to `line`, or -1.
  int Index(std::string_view line) const {
    auto lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Decodes the pushed frames: "push <result> <rate> <msg>".
class FakePusher final : public protocolhandler::websocket::websocket::api::WebSocket {
 public:
  using Frame = protocolhandler::websocket::websocket::api::Frame;
  explicit FakePusher(Timeline& t) : t_(t) {}
  zel::Error Multicast(Frame, int64_t) override { return zel::Error("not used by the upgrade"); }
  zel::Error Unicast(Frame, const std::string&) override {
    return zel::Error("not used by the upgrade");
  }
  zel::Error Broadcast(Frame frame) override {
    auto msg = protocol::uniform::Decode(protocol::uniform::ByteView(frame.data(), frame.size()));
    if (!msg.ok()) {
      t_.Add("push undecodable: " + msg.error().Text());
      return {};
    }
    model::UpgradeRate rate;
    zel::Error err = zel::json::Unmarshal(msg->Data.AsString(), rate);
    if (msg->Tag != 0x101201 || err) {
      t_.Add(zel::Format("push tag %x: %s", msg->Tag, msg->Data.AsString()));
      return {};
    }
    t_.Add(zel::Format("push %d %d %s", rate.Result, rate.Rate, rate.Msg));
    return {};
  }

 private:
  Timeline& t_;
};

// "event <code>" for posted events (with " <text>" for text data), "send
// 1005 true|false" for sent ones; `onSend` answers the sent events.
class FakeEvents final : public zel::IEventDispatcher {
 public:
  explicit FakeEvents(Timeline& t) : t_(t) {}
  zel::Error RegisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::EventPtr AllocEvent(uint32_t code, zel::Any data, std::string source) override {
    auto e = std::make_shared<hwcontroller::trellum::testing::PostedEvent>();
    e->code = code;
    e->data = std::move(data);
    e->source = std::move(source);
    return e;
  }
  zel::Error PostEvent(const zel::EventPtr& event) override {
    std::string line = zel::Format("event %d", event->GetCode());
    if (const auto* text = zel::AnyCast<std::string>(event->GetData())) line += " " + *text;
    t_.Add(line);
    return {};
  }
  zel::Error SendEvent(const zel::EventPtr& event, zel::DeliveryPolicy policy) override {
    const bool* on = zel::AnyCast<bool>(event->GetData());
    t_.Add(zel::Format("send %d %v%s", event->GetCode(), on != nullptr && *on,
                       policy == zel::AttentionErrorMsg ? "" : " (errors not asked for)"));
    return onSend ? onSend(event->GetCode(), on != nullptr && *on) : zel::Error();
  }
  std::function<zel::Error(uint32_t, bool)> onSend;

 private:
  Timeline& t_;
};

// Values by tag; writes of tag 5010 go to the timeline as "flag true|false".
class FakeDataCenter final : public datacenter::api::DataCenter {
 public:
  explicit FakeDataCenter(Timeline& t) : t_(t) {}
  zel::Result<zel::Any> GetData(datacenter::api::tag::DataTag tag,
                                const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    auto it = values_.find(tag);
    if (it == values_.end()) return zel::Errorf("tag %d not found", tag);
    return it->second;
  }
  zel::Result<zel::Any> SetData(datacenter::api::tag::DataTag tag, zel::Any value,
                                const datacenter::api::Keys&) override {
    if (tag == 5010) {
      const bool* on = zel::AnyCast<bool>(value);
      t_.Add(zel::Format("flag %v", on != nullptr && *on));
    }
    std::lock_guard lock(mu_);
    values_[tag] = std::move(value);
    return zel::Any();
  }
  zel::Error DeleteData(datacenter::api::tag::DataTag tag, const datacenter::api::Keys&) override {
    std::lock_guard lock(mu_);
    values_.erase(tag);
    return {};
  }

 private:
  Timeline& t_;
  std::mutex mu_;
  std::map<datacenter::api::tag::DataTag, zel::Any> values_;
};

// One image as the fake MCU board took it.
struct Transfer {
  model::UpgradeDescribe describe;
  std::vector<uint32_t> indexes;
  std::vector<size_t> sizes;
  std::string bytes;
};

// The MCU board: "describe <type> <index> <len>", "integrity <n>",
// "hwcontrol <type> <index> <cmd>", "resetic" go to the timeline; packets
// to the transfers.
class FakeMcu final : public hwcontroller::trellum::mcu::api::IMcu {
 public:
  explicit FakeMcu(Timeline& t) : t_(t) {}

  // Answers of GetFPGAFileAttr in order; the last one repeats.
  std::vector<uint8_t> integrity{1};
  // Packets of this file type and index fail.
  std::optional<std::pair<uint32_t, uint16_t>> failPackets;
  zel::Error resetError;
  zel::Error hwControlError;

  std::vector<Transfer> Transfers() const {
    std::lock_guard lock(mu_);
    return transfers_;
  }

  zel::Error SendUpgradeDescribe(model::UpgradeDescribe d) override {
    t_.Add(zel::Format("describe %d %d %d", d.FileType, d.FileIndex, d.FileTotalLen));
    std::lock_guard lock(mu_);
    Transfer tr;
    tr.describe = d;
    transfers_.push_back(std::move(tr));
    return {};
  }
  zel::Error SendSinglePackage(model::UpgradeSinglePackage pkg) override {
    std::lock_guard lock(mu_);
    if (transfers_.empty()) return zel::Error("no transfer announced");
    Transfer& tr = transfers_.back();
    if (failPackets && failPackets->first == tr.describe.FileType &&
        failPackets->second == tr.describe.FileIndex) {
      return zel::Error("upgrade send img response code is not ok, code:3");
    }
    tr.indexes.push_back(pkg.Index);
    tr.sizes.push_back(pkg.RAM.size());
    tr.bytes.append(pkg.RAM.begin(), pkg.RAM.end());
    return {};
  }
  zel::Result<uint8_t> GetFPGAFileAttr() override {
    uint8_t v = 0;
    {
      std::lock_guard lock(mu_);
      v = integrity.empty() ? 0 : integrity.front();
      if (integrity.size() > 1) integrity.erase(integrity.begin());
    }
    t_.Add(zel::Format("integrity %d", v));
    return v;
  }
  zel::Error HWControl(int64_t sectionType, int64_t sectionIndex, int64_t cmd) override {
    t_.Add(zel::Format("hwcontrol %d %d %d", sectionType, sectionIndex, cmd));
    return hwControlError;
  }
  zel::Error ResetIC() override {
    t_.Add("resetic");
    return resetError;
  }
  zel::Result<model::DeviceCheckInfo> DeviceCheckInfo(
      const model::DeviceCheckInfoRequest& req) override {
    model::DeviceCheckInfo info;
    info.DeviceIndex = req.DeviceIndex;
    info.Year = 2024;
    info.Month = 5;
    info.Day = 17;
    info.Hour = 9;
    info.Minute = 3;
    info.Second = 0;
    const std::string tagText = zel::Format("mcu%d", req.DeviceIndex);
    for (size_t i = 0; i < tagText.size(); ++i) info.Reserve[i + 1] = tagText[i];
    return info;
  }

  // Not used by the upgrade.
  zel::Error CalibrationBar(uint8_t, uint16_t, uint16_t) override { return Unused(); }
  zel::Error CloseMCUScreenSource(int64_t) override { return Unused(); }
  zel::Error CloseSmartScreenLogo() override { return Unused(); }
  zel::Result<model::DevicePowerInfo> DevicePowerInfo(
      const model::DeviceCheckInfoRequest&) override {
    return Unused();
  }
  zel::Result<model::FileZoneReceiveRes> FileZoneReceive(model::FileZoneReceiveReq) override {
    return Unused();
  }
  zel::Result<int64_t> GetBarPosition(uint8_t) override { return Unused(); }
  zel::Result<model::IOStateRes> GetIOStates(hwcontroller::trellum::mcu::api::MCUIOIndex) override {
    return Unused();
  }
  zel::Result<model::SourceTimingMcuData> GetTimingByInterfaceID(
      model::MCUTimingQueryData) override {
    return Unused();
  }
  zel::Error KeyboardControl(model::KeyboardControl) override { return Unused(); }
  zel::Error MouseControl(model::KVMMouseControl) override { return Unused(); }
  zel::Error SendTakeOverInfo(int64_t, int64_t, int64_t) override { return Unused(); }
  zel::Error SendToMCUControlTBar(uint8_t) override { return Unused(); }
  zel::Error SetFanSpeed(uint8_t) override { return Unused(); }
  zel::Error SetMcuLight(std::vector<model::LightMcu>, int64_t) override { return Unused(); }
  zel::Error SetMcuMultiLightControl(model::MultiLightControlMCU, int64_t) override {
    return Unused();
  }
  zel::Error SetMcuScreenSource(int64_t, int64_t, model::LayerParam) override { return Unused(); }
  zel::Error SetMcuSmartScreenCopyToMainScreen(int64_t) override { return Unused(); }
  zel::Error SetTimeCodeParam(model::TimeCodeInfo, bool, bool, bool) override { return Unused(); }
  bool SupportTimeCode() override { return true; }

 private:
  zel::Error Unused() {
    t_.Add("unexpected mcu call");
    return zel::Error("not used by the upgrade");
  }
  Timeline& t_;
  mutable std::mutex mu_;
  std::vector<Transfer> transfers_;
};

class FakeFpga final : public hwcontroller::trellum::fpga::api::IFpga {
 public:
  zel::Result<protocol::udp::Frame> GetFPGAMetric() override { return zel::Error("unused"); }
  zel::Result<model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override {
    model::FPGASelfCheckInfo info;
    info.FPGAVersionInfo = {.Version0 = 4,
                            .Version1 = 3,
                            .Version2 = 2,
                            .Version3 = 1,
                            .VersionSprint = 0x1a,
                            .VersionTest = 2,
                            .VersionYear = 0x24,
                            .VersionMonth = 5,
                            .VersionDate = 0x17,
                            .VersionHour = 9};
    return info;
  }
  zel::Result<protocol::udp::Frame> GetFPGASmartScreenSource() override {
    return zel::Error("unused");
  }
  zel::Result<protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t) override {
    return zel::Error("unused");
  }
  zel::Error SetNoSignal(uint8_t) override { return zel::Error("unused"); }
};

using hwcontroller::trellum::testing::LineLogger;
using hwcontroller::trellum::testing::TaskThreads;

// Sets the manager's collaborators and the data center's feature
// configuration (device name "trellum") and runtime configuration.
inline void Wire(Manager& m, zel::IExceptionManager& tasks, zel::IEventDispatcher& events,
                 FakeDataCenter& dc, hwcontroller::trellum::mcu::api::IMcu& mcu,
                 hwcontroller::trellum::fpga::api::IFpga& fpga,
                 protocolhandler::websocket::websocket::api::WebSocket& pusher,
                 protocol::config::SystemConfig sys) {
  m.Exception.Set(&tasks);
  m.EventDispatcher.Set(&events);
  m.DataCenter.Set(&dc);
  m.Mcu.Set(&mcu);
  m.FPGA.Set(&fpga);
  m.Pusher.Set(&pusher);
  protocol::config::FeatureConfig feature;
  feature.Device.Name = "trellum";
  (void)dc.SetData(20008, feature, {});
  (void)dc.SetData(20001, std::move(sys), {});
}

// Waits until `done` holds, up to `timeout`.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace corvane::servicehandler::trellum::upgrade::testing
