#include "corvane/plugin/servicehandler/trellum/kvm/kvm.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/response/item_error.h"
#include "corvane/common/protocol/udp/frame.h"
#include "zel/json.h"
#include "corvane/common/util/sliceutil/sliceutil.h"
#include "zel/list.h"

namespace corvane::servicehandler::trellum::kvm {
namespace {

namespace tag = datacenter::api::tag;
namespace response = protocol::response;
using PresetList = std::vector<model::KVMPreset>;

using corvane::util::sliceutil::ListOf;

std::optional<std::string> BytesText(const zel::Any& data) {
  if (const auto* b = zel::AnyCast<zel::Bytes>(data)) return std::string(b->begin(), b->end());
  if (const auto* v = zel::AnyCast<std::vector<uint8_t>>(data)) {
    return std::string(v->begin(), v->end());
  }
  return std::nullopt;
}

zel::Reply Failed(const zel::Error& err) { return zel::ReplyError(err); }

}  // namespace

zel::Result<MouseParam> CalcMouseParam(const model::KVMPreset& preset, const config::Screen& main) {
  MouseParam p;
  bool found = false;
  model::KVMScreen active;
  for (const auto& s : preset.KVMPresetInfo.MediaScreens) {
    if (s.ScreenIndex == preset.KVMPresetInfo.MainScreenIndex) {
      found = true;
      active = s;
    }
    p.totalWidth += s.ScreenWidth;
    p.maxScreenHeight = std::max(p.maxScreenHeight, s.ScreenHeight);
    if (!found) p.beforeActiveScreenTotalWidth += s.ScreenWidth;
  }
  if (!found) return zel::Error("can not find active screen");
  const int64_t pictureWidth = main.Layout.Width - main.MVR.Resolution.X;
  // Every divisor of the mapping must be a size: a zero or negative one
  // would make the positions meaningless.
  if (pictureWidth <= 0 || main.Layout.Height <= 0 || p.totalWidth <= 0 ||
      p.maxScreenHeight <= 0 || active.ScreenWidth <= 0 || active.ScreenHeight <= 0) {
    return zel::Errorf(
        "invalid screen sizes: MVR picture %dx%d, screens %dx%d, active screen %dx%d",
        pictureWidth, main.Layout.Height, p.totalWidth, p.maxScreenHeight, active.ScreenWidth,
        active.ScreenHeight);
  }
  p.scaleX = static_cast<double>(active.ScreenWidth) / static_cast<double>(pictureWidth);
  p.scaleY = static_cast<double>(active.ScreenHeight) / static_cast<double>(main.Layout.Height);
  p.openWindowX = main.MVR.Resolution.X;
  return p;
}

model::KVMMouseControl MapToMcu(const model::KVMMouseControl& r, const MouseParam& p) {
  model::KVMMouseControl out = r;
  const double fx = static_cast<double>(api::MCUMousePosVal) / static_cast<double>(p.totalWidth);
  const double fy =
      static_cast<double>(api::MCUMousePosVal) / static_cast<double>(p.maxScreenHeight);
  const double x = (static_cast<double>(p.beforeActiveScreenTotalWidth) + r.X * p.scaleX) * fx;
  const double y = r.Y * p.scaleY * fy;
  out.X = static_cast<uint16_t>(static_cast<int64_t>(std::trunc(x)));
  out.Y = static_cast<uint16_t>(static_cast<int64_t>(std::trunc(y)));
  return out;
}

KVM::KVM() = default;

KVM::~KVM() { (void)OnShutdown(); }

std::string KVM::Source() const {
  return ObjName().empty() ? std::string(api::ObjectName) : ObjName();
}

bool KVM::Enabled() const {
  std::lock_guard lock(stateMu_);
  return kvmEnableStatus_;
}

MouseParam KVM::Param() const {
  std::lock_guard lock(stateMu_);
  return calcMouseParam_;
}

// ---- lifecycle --------------------------------------------------------------

zel::Error KVM::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Error("no default logger");
  HandleCommand(api::CommandAddPreset, &KVM::addKVMPreset);
  HandleCommand(api::CommandEditPreset, &KVM::editKVMPreset);
  HandleCommand(api::CommandDeletePresets, &KVM::deleteKVMPreset);
  HandleCommand(api::CommandListPresets, &KVM::getKVMPresetList);
  HandleCommand(api::CommandActivatePreset, &KVM::activeKVMPreset);
  HandleCommand(api::CommandMediaOnOff, &KVM::onOffMedia);
  HandleEvent(api::EventKVMState, &KVM::EnableKVM);
  HandleEvent(api::EventMouse, &KVM::handleMouseInfo);
  HandleEvent(api::EventKeyboard, &KVM::handleKeyboardInfo);
  return {};
}

zel::Error KVM::OnRun() {
  auto main = GetMainScreenXMLConfig();
  if (!main.ok()) {
    logger_->Error("get smart screen xml mainScreenConfig err,%+v", main.error());
    return {};
  }
  mainScreenConfig_ = *main;
  if (!Exception) return {};
  {
    std::lock_guard lock(queueMu_);
    queueClosed_ = false;
    consumerRunning_ = true;
  }
  if (zel::Error err = Exception->StartTask([this] { consumeMouseEvChan(); })) {
    logger_->Error("start consumeMouseEvChan failed: %v", err);
    std::lock_guard lock(queueMu_);
    consumerRunning_ = false;
  }
  return {};
}

// A stop changes nothing: a power request that neither reboots nor powers
// off leaves the program running, and the agent's input keeps reaching the
// MCU. The queue and its consumer end with the program.
zel::Error KVM::OnShutdown() {
  closeKVM();
  std::unique_lock lock(queueMu_);
  queueClosed_ = true;
  queueCv_.notify_all();
  // The consumer finishes its MCU call in progress and ends.
  queueCv_.wait(lock, [&] { return !consumerRunning_; });
  return {};
}

zel::Result<config::Screen> KVM::GetMainScreenXMLConfig() {
  auto data = DataCenter->GetData(tag::DataCenterScreenXMLConfig);
  zel::Error err;
  const config::ScreenConfig* cfg = nullptr;
  if (!data.ok()) {
    err = zel::Errorf("getSmartScreenXMLConfig get runtime.toml err :%v", data.error());
  } else if ((cfg = zel::AnyCast<config::ScreenConfig>(*data)) == nullptr) {
    err = zel::Error("get runtimeCfg not ok");
  } else if (cfg->Device.Screens.empty()) {
    err = zel::Error(" smartscreenConfig screen is nil");
  }
  if (err) {
    logger_->Error("%v", err);
    return err;
  }
  for (const auto& s : cfg->Device.Screens) {
    if (s.Type == 0) return s;
  }
  return config::Screen{};
}

// ---- forwarding state -------------------------------------------------------

zel::Error KVM::setKVMMouseParam(const model::KVMPreset& preset) {
  auto p = CalcMouseParam(preset, mainScreenConfig_);
  if (!p.ok()) {
    zel::Error err = zel::Errorf("get calc mouse param err,%+v", p.error());
    logger_->Info("%v", err);
    return err;
  }
  std::lock_guard lock(stateMu_);
  calcMouseParam_ = *p;
  return {};
}

bool KVM::openKVM() {
  {
    std::lock_guard lock(queueMu_);
    if (!consumerRunning_) {
      logger_->Error("KVM cannot start: no main screen is configured");
      return false;
    }
  }
  logger_->Info("KVM start");
  std::lock_guard lock(stateMu_);
  kvmEnableStatus_ = true;
  return true;
}

void KVM::closeKVM() {
  if (logger_) logger_->Info("KVM stop");
  std::lock_guard lock(stateMu_);
  kvmEnableStatus_ = false;
}

void KVM::compareActiveMVRToEnableKVM(const model::KVMPreset& preset) {
  const int64_t selected = MVR ? MVR->GetMVRSelectSource() : mvr::api::MVRNoInput;
  if (selected == preset.KVMPresetInfo.Source) {
    logger_->Info("mvr select state is equal to active preset source , open KVM");
    (void)openKVM();
  } else {
    logger_->Info("mvr select state is not equal to active preset source , close KVM");
    closeKVM();
  }
}

zel::Error KVM::Follow(const model::KVMPreset& preset) {
  if (zel::Error err = setKVMMouseParam(preset)) {
    closeKVM();
    return zel::Errorf("set KVM mouse param err,%+v", err);
  }
  compareActiveMVRToEnableKVM(preset);
  return {};
}

zel::Reply KVM::EnableKVM(const zel::IMessage& msg) {
  const auto* state = zel::AnyCast<model::KVMState>(msg.GetData());
  if (state == nullptr) {
    return Failed(zel::Errorf("parse param err,%+v", msg.GetData().type().name()));
  }
  auto active = Presets({zel::Any(model::KVMPresetQuery{{}, api::PresetActive})});
  if (!active.ok()) {
    logger_->Error("%v", active.error());
    return Failed(zel::Errorf("get active KVM preset from db wrapErr,%+v", active.error()));
  }
  if (active->empty()) {
    logger_->Error("no active KVM preset");
    return Failed(zel::Error("no active KVM preset"));
  }
  const model::KVMPreset& p = active->front();
  if (state->MVRSelectState != p.KVMPresetInfo.Source ||
      state->MediaMode != protocol::key::State::MediaKeyEnable || state->LockPanelState) {
    closeKVM();
  } else if (zel::Error err = setKVMMouseParam(p)) {
    // A preset that cannot be mapped is not forwarded.
    closeKVM();
    return zel::NoReply(zel::Errorf("set KVM mouse param err,%+v", err));
  } else {
    (void)openKVM();
  }
  return zel::ReplyOk(zel::json::Value(zel::json::Object{}));
}

// ---- the queue --------------------------------------------------------------

bool KVM::Put(const model::KVMMouseControl& record) {
  std::unique_lock lock(queueMu_);
  queueCv_.wait(lock, [&] { return !mouseEvChan_ || queueClosed_ || !consumerRunning_; });
  if (queueClosed_ || !consumerRunning_) return false;
  mouseEvChan_ = record;
  queueCv_.notify_all();
  return true;
}

bool KVM::TakeQueued() {
  std::lock_guard lock(queueMu_);
  if (!mouseEvChan_) return false;
  mouseEvChan_.reset();
  queueCv_.notify_all();
  return true;
}

std::optional<model::KVMMouseControl> KVM::Take() {
  std::unique_lock lock(queueMu_);
  queueCv_.wait(lock, [&] { return mouseEvChan_.has_value() || queueClosed_; });
  if (!mouseEvChan_) return std::nullopt;
  auto r = mouseEvChan_;
  mouseEvChan_.reset();
  queueCv_.notify_all();
  return r;
}

void KVM::consumeMouseEvChan() {
  while (auto record = Take()) mouseControlHandler(*record);
  std::lock_guard lock(queueMu_);
  consumerRunning_ = false;
  queueCv_.notify_all();
}

void KVM::mouseControlHandler(const model::KVMMouseControl& record) {
  const model::KVMMouseControl out = MapToMcu(record, Param());
  const auto start = std::chrono::steady_clock::now();
  zel::Error err = Mcu->MouseControl(out);
  logger_->Debug("send mouse to mcu cost %v", std::chrono::steady_clock::now() - start);
  if (err) logger_->Error("send mouse to mcu error ,%+v", err);
}

// ---- reports ----------------------------------------------------------------

zel::Reply KVM::handleMouseInfo(const zel::IMessage& msg) {
  auto text = BytesText(msg.GetData());
  if (!text) return Failed(zel::Errorf("parse []byte err,%+v", msg.GetData().type().name()));
  std::lock_guard order(reportMu_);
  if (!Enabled()) return zel::NoReply();
  model::KVMMouseControl report;
  if (zel::Error err = zel::json::Unmarshal(*text, report)) {
    zel::Error out = zel::Errorf("json unmarshal model.MouseControl error: %v, json is %+v", err, *text);
    logger_->Error("%v", out);
    return Failed(out);
  }
  const config::Screen& main = mainScreenConfig_;
  if (report.X > main.Layout.Width) report.X = static_cast<uint16_t>(main.Layout.Width);
  if (report.Y > main.Layout.Height) report.Y = static_cast<uint16_t>(main.Layout.Height);
  const int64_t openX = Param().openWindowX;
  if (report.X < openX) {
    if (lastMousePos_.X >= openX) {
      setMousePointFromRightToLeft(lastMousePos_.X, lastMousePos_.Y, report.X, report.Y,
                                   report.KeyState, report.Wheel);
    }
    lastMousePos_ = {report.X, report.Y};
    return zel::NoReply();
  }
  lastMousePos_ = {report.X, report.Y};
  if (report.KeyState == lastSendMouseEv_.KeyState && TakeQueued()) {
    logger_->Debug("mouse queue busy, newer position replaces the queued one");
  }
  model::KVMMouseControl record = report;
  record.X = static_cast<uint16_t>(report.X - openX);
  if (Put(record)) lastSendMouseEv_ = record;
  return zel::NoReply();
}

void KVM::setMousePointFromRightToLeft(int64_t xl, int64_t yl, int64_t x, int64_t y,
                                       uint8_t keyState, uint8_t wheel) {
  keyboardControlHandler(model::KeyboardControl{});
  const double slope = static_cast<double>(yl - y) / static_cast<double>(xl - x);
  const int64_t openX = Param().openWindowX;
  const auto yEdge = static_cast<uint16_t>(
      static_cast<int64_t>(std::trunc(slope * static_cast<double>(openX - x) + y)));
  const model::KVMMouseControl edge{keyState, 0, yEdge, wheel};
  if (!Put(edge)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(api::SendTwiceIntervalMs));
  (void)Put(edge);
}

zel::Reply KVM::handleKeyboardInfo(const zel::IMessage& msg) {
  auto text = BytesText(msg.GetData());
  if (!text) return Failed(zel::Errorf("parse []byte err,%+v", msg.GetData().type().name()));
  std::lock_guard order(reportMu_);
  if (!Enabled()) return zel::NoReply();
  model::KeyboardControl report;
  if (zel::Error err = zel::json::Unmarshal(*text, report)) {
    // The report's text holds typed keys: it stays out of the error and log.
    zel::Error out = zel::Errorf("json unmarshal model.KVMKeyboardControl error: %v", err);
    logger_->Error("%v", out);
    return Failed(out);
  }
  keyboardControlHandler(report);
  return zel::NoReply();
}

void KVM::keyboardControlHandler(const model::KeyboardControl& report) {
  const int64_t openX = Param().openWindowX;
  model::KeyboardControl out = report;
  if (openX != 0 && lastMousePos_.X < openX) {
    out = model::KeyboardControl{};
    logger_->Debug("mouse pos is left screen, not send keyboard to mcu , pos is {X:%d Y:%d}",
                   lastMousePos_.X, lastMousePos_.Y);
  }
  if (zel::Error err = Mcu->KeyboardControl(out)) {
    logger_->Error("send keyboard to mcu error ,%+v", err);
  }
}

// ---- presets ----------------------------------------------------------------

zel::Result<PresetList> KVM::Presets(const datacenter::api::Keys& keys) {
  auto data = DataCenter->GetData(tag::DataCenterKVMPresets, keys);
  if (!data.ok()) return data.error();
  PresetList scratch;
  const PresetList* list = ListOf(*data, scratch);
  if (list == nullptr) {
    return zel::Errorf("parse data to []model.KVMPreset err,%+v", data->type().name());
  }
  return *list;
}

zel::Result<int64_t> KVM::MaxCount() {
  auto data = DataCenter->GetData(tag::DataCenterFeatureXMLConfig);
  if (!data.ok()) return zel::Errorf("error getting feature config:%v", data.error());
  const auto* cfg = zel::AnyCast<config::FeatureConfig>(*data);
  if (cfg == nullptr) {
    zel::Error err = zel::Errorf("parse config.FeatureConfig err %+v", data->type().name());
    logger_->Error("%v", err);
    return err;
  }
  return cfg->Device.KVMPreset.MAXCount;
}

zel::Reply KVM::addKVMPreset(const zel::IMessage& msg) {
  std::lock_guard serial(presetMu_);
  auto max = MaxCount();
  if (!max.ok()) return Failed(zel::Errorf("get feature config err %+v", max.error()));
  auto stored = Presets();
  if (!stored.ok()) return Failed(zel::Errorf("get KVM preset err %+v", stored.error()));
  if (static_cast<int64_t>(stored->size()) >= *max) return Failed(zel::Error("KVM preset count is max"));
  int64_t pool = 1;
  for (int64_t i = 1; i <= *max; ++i) {
    bool taken = false;
    for (const auto& p : *stored) taken = taken || p.PoolIndex == i;
    if (!taken) {
      pool = i;
      break;
    }
  }
  const auto* sent = zel::AnyCast<model::KVMPreset>(msg.GetData());
  if (sent == nullptr) return Failed(zel::Errorf("parse param err,%+v", msg.GetData().type().name()));
  model::KVMPreset preset = *sent;
  preset.ID = 0;
  preset.PoolIndex = pool;
  preset.KVMPresetInfo.Name += "-" + std::to_string(pool);
  preset.Active = api::PresetInactive;
  for (auto& s : preset.KVMPresetInfo.MediaScreens) s.ID = 0;
  auto done = DataCenter->SetData(tag::DataCenterKVMPresets, zel::Any(preset));
  if (!done.ok()) return Failed(zel::Errorf("add KVM preset err %+v", done.error()));
  const auto* out = zel::AnyCast<model::KVMPreset>(*done);
  return zel::ReplyOk(out ? *out : preset);
}

zel::Reply KVM::editKVMPreset(const zel::IMessage& msg) {
  std::lock_guard serial(presetMu_);
  const auto* sent = zel::AnyCast<model::KVMPreset>(msg.GetData());
  if (sent == nullptr) return Failed(zel::Errorf("parse param err,%+v", msg.GetData().type().name()));
  auto all = Presets();
  if (!all.ok()) return Failed(zel::Errorf("get KVM preset err %+v", all.error()));
  bool known = false;
  for (const auto& p : *all) known = known || (p.ID == sent->ID && sent->ID > 0);
  if (!known) return Failed(zel::Errorf("KVM preset %d does not exist", sent->ID));
  if (sent->Active != api::PresetActive && sent->Active != api::PresetInactive) {
    return Failed(zel::Errorf("invalid active value %d: 1 active or 2 inactive", sent->Active));
  }
  // One active preset at most: activating this one makes the others
  // inactive. They and the preset (with its screens) are written in one
  // transaction: a failed write changes none of them.
  PresetList writes;
  if (sent->Active == api::PresetActive) {
    for (auto p : *all) {
      if (p.ID == sent->ID || p.Active != api::PresetActive) continue;
      p.Active = api::PresetInactive;
      writes.push_back(std::move(p));
    }
  }
  writes.push_back(*sent);
  auto done = DataCenter->SetData(tag::DataCenterKVMPresets, zel::Any(writes));
  if (!done.ok()) return Failed(done.error());
  const auto* out = zel::AnyCast<PresetList>(*done);
  const model::KVMPreset stored = out && !out->empty() ? out->back() : *sent;
  if (stored.Active == api::PresetActive) {
    if (zel::Error err = Follow(stored)) return Failed(err);
  }
  return zel::ReplyOk(stored);
}

zel::Reply KVM::deleteKVMPreset(const zel::IMessage& msg) {
  std::lock_guard serial(presetMu_);
  std::vector<int64_t> scratch;
  const auto* ids = ListOf(msg.GetData(), scratch);
  if (ids == nullptr) return Failed(zel::Errorf("parse param err,%+v", msg.GetData().type().name()));
  model::KVMPresetQuery q;
  q.IDs = zel::List<int64_t>(*ids);
  q.Active = api::PresetActive;
  auto active = Presets({zel::Any(q)});
  if (!active.ok()) {
    logger_->Error("%v", active.error());
    return Failed(zel::Errorf("get KVM preset err,%+v", active.error()));
  }
  if (!active->empty() && MVR &&
      active->front().KVMPresetInfo.Source == MVR->GetMVRSelectSource()) {
    closeKVM();
  }
  if (zel::Error err = DataCenter->DeleteData(tag::DataCenterKVMPresets, {zel::Any(*ids)})) {
    return Failed(err);
  }
  return zel::ReplyOk();
}

zel::Reply KVM::getKVMPresetList(const zel::IMessage&) {
  auto all = Presets();
  if (!all.ok()) return Failed(all.error());
  return zel::ReplyOk(*all);
}

zel::Reply KVM::activeKVMPreset(const zel::IMessage& msg) {
  std::lock_guard serial(presetMu_);
  const auto* dto = zel::AnyCast<model::ActiveKVMPresetDto>(msg.GetData());
  if (dto == nullptr) return Failed(zel::Errorf("parse param err,%+v", msg.GetData().type().name()));
  auto all = Presets();
  if (!all.ok()) return Failed(all.error());
  // An id that is not stored changes nothing.
  const model::KVMPreset* target = nullptr;
  for (const auto& p : *all) {
    if (p.ID == dto->ID) target = &p;
  }
  if (target == nullptr) return Failed(zel::Errorf("KVM preset %d does not exist", dto->ID));
  const int64_t active = dto->Active == api::PresetActive ? api::PresetActive : api::PresetInactive;
  // All presets or none: a failed write puts back the ones already written.
  std::vector<const model::KVMPreset*> written;
  for (const auto& p : *all) {
    model::KVMPreset next = p;
    next.Active = p.ID == dto->ID ? active : api::PresetInactive;
    if (next == p) continue;
    if (auto done = DataCenter->SetData(tag::DataCenterKVMPresets, zel::Any(next)); !done.ok()) {
      for (const auto* old : written) {
        if (auto undo = DataCenter->SetData(tag::DataCenterKVMPresets, zel::Any(*old)); !undo.ok()) {
          logger_->Error("activeKVMPreset restore preset %d failed: %v", old->ID, undo.error());
        }
      }
      return Failed(done.error());
    }
    written.push_back(&p);
  }
  if (active != api::PresetActive) {
    closeKVM();
    return zel::ReplyOk();
  }
  model::KVMPreset chosen = *target;
  chosen.Active = active;
  if (zel::Error err = Follow(chosen)) return Failed(err);
  return zel::ReplyOk();
}

zel::Reply KVM::onOffMedia(const zel::IMessage&) {
  auto frame = Fpga->GetFPGASmartScreenSource();
  model::SourceState state;
  zel::Error err;
  if (!frame.ok()) {
    err = zel::Errorf("get mvr sources state failed: %s", frame.error());
  } else if (frame->RequestBody.empty()) {
    err = zel::Error("get mvr sources state failed: frame is nil");
  } else if (zel::Error e = protocol::udp::DecodeUserData(frame->RequestBody[0].Data, state)) {
    err = zel::Errorf("get mvr sources state failed: %s", e);
  }
  if (err) {
    logger_->Error("%v", err);
    return Failed(err);
  }
  if (state.MVR1State == 0 && state.MVR2State == 0 && state.HDMIState == 0) {
    return zel::ReplyError(static_cast<uint32_t>(response::ErrMVRSourceEmpty.Code),
                           zel::Error(response::ErrMVRSourceEmpty.Message));
  }
  if (zel::Error e = Eventdispatcher->PostEvent(
          Eventdispatcher->AllocEvent(api::EventMediaMode, zel::Any(), Source()))) {
    logger_->Error("post event to function.go ,onOffMedia err is %+v", e);
    return Failed(e);
  }
  return zel::ReplyOk();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<KVM>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::kvm
