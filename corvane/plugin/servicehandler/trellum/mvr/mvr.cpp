#include "corvane/plugin/servicehandler/trellum/mvr/mvr.h"

#include <algorithm>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/servicehandler/trellum/mvr/report.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::mvr {
namespace {

namespace model = protocol::model;
namespace config = protocol::config;
namespace tag = datacenter::api::tag;

constexpr int64_t kServiceOfFactory = 7;
constexpr int64_t kMainScreenType = 0;  // ScreenTypeHairtailScreen

bool Contains(const std::vector<int64_t>& list, int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The smallest entry above `current`, or the lowest.
int64_t AboveOrLowest(int64_t current, const std::vector<int64_t>& enabled) {
  for (int64_t e : enabled) {
    if (e > current) return e;
  }
  return enabled.front();
}

bool IsInput(int64_t s) { return s >= model::MVR1 && s <= model::HDMI; }

const int64_t* IntData(const zel::IMessage& msg) { return zel::AnyCast<int64_t>(msg.GetData()); }

}  // namespace

int64_t SourceAfterSignalChange(int64_t current, const std::vector<int64_t>& enabled, bool aging) {
  if (enabled.empty()) return current == model::CloseMVR || aging ? model::NoMVR : current;
  if (current == model::CloseMVR || current == model::NoMVR) return model::CloseMVR;
  if (Contains(enabled, current)) return current;
  return AboveOrLowest(current, enabled);
}

int64_t SourceByCycle(int64_t current, const std::vector<int64_t>& enabled) {
  if (enabled.empty()) return model::NoMVR;
  auto it = std::find(enabled.begin(), enabled.end(), current);
  if (it != enabled.end()) return ++it == enabled.end() ? model::CloseMVR : *it;
  return AboveOrLowest(current, enabled);
}

int64_t SourceByDirection(int64_t current, const std::vector<int64_t>& enabled, int64_t direction) {
  if (enabled.empty()) return model::NoMVR;
  if (enabled.size() == 1) return enabled.front();
  auto it = std::find(enabled.begin(), enabled.end(), current);
  if (it == enabled.end()) return enabled.front();
  const size_t i = static_cast<size_t>(it - enabled.begin());
  const size_t n = enabled.size();
  return direction == 1 ? enabled[(i + n - 1) % n] : enabled[(i + 1) % n];
}

// ---- Lifecycle ---------------------------------------------------------------

zel::Error Manager::OnReady() {
  if (!logger_) logger_ = zel::GetDefaultLogger();
  if (!logger_) return zel::Error("no default logger");
  HandleCommand(api::CommandGetMVRStateList, &Manager::GetMVRStateList);
  HandleCommand(api::CommandGetMVRState, &Manager::GetMVRState);
  HandleCommand(api::CommandEnableMVR, &Manager::EnableMVR);
  HandleCommand(api::CommandSwitchSource, &Manager::SwitchSource);
  HandleEvent(api::EventSourceTiming, &Manager::handleMCUSourceTimingChange);
  HandleEvent(api::EventServiceOpenClose, &Manager::handleServiceOpenClose);
  return {};
}

zel::Error Manager::OnRun() {
  Start();
  return {};
}

void Manager::Start() {
  std::lock_guard unit(unitMu_);
  MVRStates states{0, 0, 0};
  for (int64_t id = 0; id < 3; ++id) {
    auto timing = Mcu->GetTimingByInterfaceID({.InterfaceID = static_cast<uint8_t>(id)});
    if (!timing.ok()) {
      logger_->Error("%v", zel::Errorf("get timing by interface id failed, err: %w", timing.error()));
      continue;
    }
    states[static_cast<size_t>(id)] = timing->GetSignalState();
  }
  std::lock_guard lock(stateMu_);
  mvrStateList_ = states;
  selectSource_ = api::EnableSources(states).empty() ? model::NoMVR : model::CloseMVR;
}

// ---- IMvr --------------------------------------------------------------------

bool Manager::CheckMVRSourcesAllEmpty() {
  const MVRStates s = GetMVRStates();
  return s[0] == 0 && s[1] == 0 && s[2] == 0;
}

std::vector<int64_t> Manager::GetEnableSources(const MVRStates& states) {
  return api::EnableSources(states);
}

int64_t Manager::GetMVRSelectSource() {
  std::lock_guard lock(stateMu_);
  return selectSource_;
}

MVRStates Manager::GetMVRStates() {
  std::lock_guard lock(stateMu_);
  return mvrStateList_;
}

bool Manager::IsAgingTest() const {
  std::lock_guard lock(stateMu_);
  return isAgingTest_;
}

zel::Result<int64_t> Manager::PutNextSource() {
  std::lock_guard unit(unitMu_);
  return openWindowByDirection(0);
}

void Manager::setSelection(int64_t selection) {
  std::lock_guard lock(stateMu_);
  selectSource_ = selection;
}

// ---- Windows -----------------------------------------------------------------

zel::Result<model::ReqResolution> Manager::mainScreenLayout() {
  auto value = DataCenter->GetData(tag::DataCenterScreenXMLConfig);
  if (!value.ok()) {
    zel::Error err = zel::Errorf("getMainScreenXMLConfig get runtime.toml err :%w", value.error());
    logger_->Error("%v", err);
    return err;
  }
  const auto* cfg = zel::AnyCast<config::ScreenConfig>(*value);
  if (cfg == nullptr) {
    zel::Error err("get ScreenConfig not ok");
    logger_->Error("%v", err);
    return err;
  }
  if (cfg->Device.Screens.empty()) return zel::Error(" screenConfig screen is nil");
  for (const config::Screen& screen : cfg->Device.Screens) {
    if (screen.Type != kMainScreenType) continue;
    const config::Resolution& r = screen.MVR.Resolution;
    return model::ReqResolution{r.X, r.Y, r.W, r.H};
  }
  return model::ReqResolution{};
}

zel::Error Manager::openWindow(int64_t input) {
  auto layout = mainScreenLayout();
  if (!layout.ok()) return zel::Errorf("get main screen xml config failed, err: %w", layout.error());
  model::LayerParam param{.Enable = 1, .Layout = *layout};
  if (zel::Error err = Mcu->SetMcuScreenSource(input, input, param)) {
    return zel::Errorf("set mcu screen source failed, err: %w", err);
  }
  return {};
}

zel::Error Manager::MVRCloseWindow() {
  // All three close; the first window's answer decides.
  zel::Error first = Mcu->CloseMCUScreenSource(0);
  (void)Mcu->CloseMCUScreenSource(1);
  (void)Mcu->CloseMCUScreenSource(2);
  if (first) {
    zel::Error err = zel::Errorf("close mcu screen source failed, err: %+v", first);
    logger_->Error("%v", err);
    return err;
  }
  return {};
}

zel::Result<int64_t> Manager::openWindowByDirection(int64_t direction) {
  const int64_t current = GetMVRSelectSource();
  const std::vector<int64_t> enabled = api::EnableSources(GetMVRStates());
  int64_t next;
  if (direction != 0) {
    next = SourceByDirection(current, enabled, direction);
    if (current == model::NoMVR) return zel::Result<int64_t>(model::NoMVR, zel::Error("mvr sources all empty"));
  } else {
    next = SourceByCycle(current, enabled);
  }
  if (next == model::CloseMVR || next == model::NoMVR) {
    if (zel::Error err = MVRCloseWindow()) {
      return zel::Result<int64_t>(model::NoMVR, zel::Errorf("close window failed, err: %+v", err));
    }
  } else if (zel::Error err = openWindow(next)) {
    return zel::Result<int64_t>(model::NoMVR,
                                zel::Errorf("set mcu screen source failed, err: %w", err));
  }
  setSelection(next);
  postEventMVRStateList(GetMVRStates());
  return next;
}

zel::Error Manager::enableMVR(int64_t enable) {
  const std::vector<int64_t> enabled = api::EnableSources(GetMVRStates());
  if (enabled.empty()) return zel::Error("all mvr source is empty");
  if (enable == 1) {
    // The selection changes once the window is open: a failed open keeps
    // the selection that matches what the MCU shows.
    if (zel::Error err = openWindow(enabled.front())) {
      return zel::Errorf("set mcu screen source failed, err: %w", err);
    }
    setSelection(enabled.front());
    return {};
  }
  if (zel::Error err = MVRCloseWindow()) return err;
  setSelection(model::CloseMVR);
  return {};
}

// ---- Pushes and events ---------------------------------------------------------

void Manager::postEventMVRStateList(const MVRStates& states) {
  zel::Error err = Eventdispatcher->PostEvent(
      Eventdispatcher->AllocEvent(api::EventMVRStateList, zel::Any(states), std::string()));
  if (err) logger_->Error("in postEventMVRStateList post event failed . error : %v", err);
}

void Manager::pushStateList(const MVRStates& states) {
  if (zel::Error err = Push(Pusher.get(), api::TagMVRStateList, zel::json::ToValue(states))) {
    logger_->Error("push mvr state list failed, err: %v", err);
  }
}

void Manager::pushMVRState(int64_t selection) {
  model::MVRState state;
  state.State = static_cast<protocol::key::State>(IsInput(selection) ? 1 : 0);
  logger_->Info("get mvrstate and  broadcast  data is %+v", state);
  if (zel::Error err = Push(Pusher.get(), api::TagMVRState, zel::json::ToValue(state))) {
    logger_->Error("push mvr state failed, err: %v", err);
  }
}

// ---- Commands ------------------------------------------------------------------

zel::Reply Manager::GetMVRStateList(const zel::IMessage&) { return zel::ReplyOk(GetMVRStates()); }

zel::Reply Manager::GetMVRState(const zel::IMessage&) {
  const int64_t selection = GetMVRSelectSource();
  pushMVRState(selection);
  model::MVRState reply;
  reply.State = static_cast<protocol::key::State>(selection);
  return zel::ReplyOk(reply);
}

zel::Reply Manager::EnableMVR(const zel::IMessage& msg) {
  const int64_t* enable = IntData(msg);
  if (enable == nullptr) {
    return zel::ReplyError(zel::Errorf("in EnableMVR invalid message data, %+v", msg.GetData().type().name()));
  }
  std::lock_guard unit(unitMu_);
  if (zel::Error err = enableMVR(*enable)) {
    return zel::ReplyError(zel::Errorf("enable mvr failed, err: %+v", err));
  }
  return zel::ReplyOk();
}

zel::Reply Manager::SwitchSource(const zel::IMessage& msg) {
  const int64_t* direction = IntData(msg);
  if (direction == nullptr) {
    return zel::ReplyError(
        zel::Errorf("in SwitchSource direction is not int , %+v", msg.GetData().type().name()));
  }
  std::lock_guard unit(unitMu_);
  auto next = openWindowByDirection(*direction);
  if (!next.ok()) {
    return zel::ReplyError(
        zel::Errorf("switch mvr source failed, err: %+v,direction:%+v", next.error(), *direction));
  }
  model::MVRState reply;
  reply.State = static_cast<protocol::key::State>(*next);
  return zel::ReplyOk(reply);
}

// ---- Events ----------------------------------------------------------------------

zel::Reply Manager::handleMCUSourceTimingChange(const zel::IMessage& msg) {
  auto timing = TimingOfReport(msg, *logger_);
  if (!timing.ok()) return zel::NoReply(timing.error());
  std::lock_guard unit(unitMu_);
  MVRStates states;
  bool aging;
  int64_t current;
  {
    std::lock_guard lock(stateMu_);
    mvrStateList_[timing->InterfaceID] = timing->GetSignalState();
    states = mvrStateList_;
    aging = isAgingTest_;
    current = selectSource_;
  }
  const int64_t next = SourceAfterSignalChange(current, api::EnableSources(states), aging);
  logger_->Info("in handleMCUSourceTimingChange selectSource is %d", next);
  if (next == model::NoMVR) {
    if (zel::Error err = MVRCloseWindow()) {
      logger_->Error("in handleMCUSourceTimingChange, closeWindow failed, err: %+v", err);
      return zel::NoReply(err);
    }
  } else if (next == model::CloseMVR || states[static_cast<size_t>(next)] == 1) {
    if (zel::Error err = FPGA->SetNoSignal(0)) {
      zel::Error e = zel::Errorf("no signal in handleMCUSourceTimingChange, send fpga failed, err: %+v", err);
      logger_->Error("%v", e);
      return zel::NoReply(e);
    }
    if (next != model::CloseMVR) {
      if (zel::Error err = openWindow(next)) {
        zel::Error e = zel::Errorf("in handleMCUSourceTimingChange, openWindow failed, err: %+v", err);
        logger_->Error("%v", e);
        return zel::NoReply(e);
      }
    }
  } else {
    // The selected input lost its signal and none has one: window 0 stays
    // open with the FPGA's no-signal picture over the MVR area.
    if (zel::Error err = openWindow(model::MVR1)) {
      zel::Error e = zel::Errorf("no signal in handleMCUSourceTimingChange, openWindow failed, err: %+v", err);
      logger_->Error("%v", e);
      return zel::NoReply(e);
    }
    if (zel::Error err = FPGA->SetNoSignal(1)) {
      zel::Error e = zel::Errorf("no signal in handleMCUSourceTimingChange, send fpga failed, err: %+v", err);
      logger_->Error("%v", e);
      return zel::NoReply(e);
    }
  }
  setSelection(next);
  pushStateList(states);
  postEventMVRStateList(states);
  return zel::NoReply();
}

zel::Reply Manager::handleServiceOpenClose(const zel::IMessage& msg) {
  const auto* service = zel::AnyCast<model::OpenCloseService>(msg.GetData());
  if (service == nullptr || service->ServiceID != kServiceOfFactory) return zel::NoReply();
  std::lock_guard lock(stateMu_);
  isAgingTest_ = service->Action;
  return zel::NoReply();
}

std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Manager>(); }

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::trellum::mvr
