#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/handlers/function.h"

#include <algorithm>
#include <utility>

#include "corvane/common/protocol/model/device_http.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/trace/trace.h"
#include "corvane/plugin/datacenter/api/tag/tag.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers {

namespace tag = corvane::datacenter::api::tag;

namespace {

constexpr uint32_t EventKVMState = 1018;
constexpr uint32_t EventMediaTakeCut = 1021;
constexpr uint32_t PushMVRState = 0x30032D;
constexpr uint32_t PushMediaState = 0x30032E;
constexpr int64_t MediaTake = 1;
constexpr int64_t MediaCut = 2;
constexpr int64_t TriggerPress = 0;
constexpr int64_t TriggerSourceChange = 1;

int64_t Num(Action a) { return static_cast<int64_t>(a); }
int64_t Num(key::State s) { return static_cast<int64_t>(s); }

bool Between(Action a, Action low, Action high) { return Num(a) >= Num(low) && Num(a) <= Num(high); }

// The display state of a function key by its action and its func's state.
std::optional<key::State> FixedState(Action a, bool on) {
  switch (a) {
    case key::LayerFullscreen:
    case key::LayerFullOutput:
      return key::LayerFullScreenState;
    case key::LayerCopy:
      return key::LayerCopyState;
    case key::LayerMirror:
      return key::LayerMirrorState;
    case key::LayerTop:
      return key::LayerTopState;
    case key::LayerBottom:
      return key::LayerBottomState;
    case key::LockPanel:
      return on ? key::LockPanelEnable : key::LockPanelDisable;
    case key::ScreenFreeze:
      return on ? key::FRZKeyOfFRZEnable : key::FRZKeyOfFRZDisable;
    case key::ScreenFTB:
      return on ? key::FTBKeyOfFTBEnable : key::FTBKeyOfFTBDisable;
    case key::TBarLock:
      return on ? key::LockTBarKeyEnable : key::LockTBarKeyDisable;
    case key::Take:
      return on ? key::Taking : key::TakeNormal;
    case key::Swap:
      return on ? key::SwapKeyEnable : key::SwapKeyDisable;
    case key::PGMEdit:
      return on ? key::PGMEditKeyEnable : key::PGMEditKeyDisable;
    case key::ResetCue:
      return key::CUEReset;
    case key::StopCue:
      return key::CUEStop;
    case key::LastCue:
      return key::CUELast;
    case key::NextCue:
      return key::CUENext;
    case key::CtrlDown:
    case key::CtrlUp:
      return key::CtrlNormal;
    case key::Cut:
      return key::CutNormal;
    case key::PageFunc:
      return key::PageKeyOfDown;
    case key::PtzPresetSave:
      return key::PtzControlSave;
    default:
      break;
  }
  if (Between(a, key::SilkInput, key::SilkInputPreset)) {
    return static_cast<key::State>(Num(key::LCDInput) + Num(a) - Num(key::SilkInput));
  }
  if (Between(a, key::PtzControlUp, key::PtzControlRight)) {
    return static_cast<key::State>(Num(key::PtzControlUpState) + Num(a) - Num(key::PtzControlUp));
  }
  return std::nullopt;
}

}  // namespace

// ---- tasks ----------------------------------------------------------------------

TaskGroup::~TaskGroup() {
  Wait();
  for (auto& t : own_) {
    if (t.joinable()) t.join();
  }
}

zel::Error TaskGroup::Start(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  auto run = [this, task = std::move(task)] {
    task();
    Done();
  };
  if (exception_ != nullptr) {
    zel::Error err = exception_->StartTask(run);
    if (err) Done();
    return err;
  }
  std::lock_guard lock(mu_);
  // Finished threads are joined as new ones start, so they do not pile up.
  own_.erase(std::remove_if(own_.begin(), own_.end(), [](std::thread& t) { return !t.joinable(); }),
             own_.end());
  own_.emplace_back(run);
  return {};
}

void TaskGroup::Done() {
  std::lock_guard lock(mu_);
  --running_;
  idle_.notify_all();
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

// ---- requests to the selected device --------------------------------------------------

DeviceRequester::DeviceRequester(std::shared_ptr<Common> common, std::chrono::milliseconds timeout)
    : common_(std::move(common)), timeoutMs_(timeout.count()) {}

zel::Result<std::pair<model::Device, std::string>> DeviceRequester::getDeviceInfoAndToken() {
  const auto& log = common_->Logger();
  auto sn = common_->mixed.GetCurrentDeviceSN();
  if (!sn.ok() || sn->empty()) {
    const std::string text = sn.ok() ? *sn : std::string();
    zel::Error err = sn.ok() ? zel::Error("no device selected") : sn.error();
    log->Error("sendTBarToDravikByHTTP sn =%v,err =%v ,not send to server", text,
               sn.ok() ? std::string("<nil>") : err.Text());
    return err;
  }
  auto* dc = common_->Collaborators().DataCenter;
  if (dc == nullptr) return zel::Error("sendTBarToDravikByHTTP GetData failed: no data center");
  auto data = dc->GetData(tag::DataCenterMemDataDeviceInfo, {zel::Any(*sn)});
  if (!data.ok()) {
    zel::Error err("sendTBarToDravikByHTTP GetData failed: " + data.error().Text());
    log->Error("%v", err);
    return err;
  }
  const auto* device = zel::AnyCast<model::Device>(*data);
  if (device == nullptr) {
    zel::Error err("getDeviceBySN assert device failed");
    log->Error("%v", err);
    return err;
  }
  auto token = dc->GetData(tag::DataCenterMemDataDeviceToken, {zel::Any(*sn)});
  if (!token.ok()) {
    log->Error("sendTBarToDravikByHTTP get token err ,err =%v", token.error());
    return token.error();
  }
  const auto* text = zel::AnyCast<std::string>(*token);
  return std::pair{*device, text ? *text : std::string()};
}

zel::Error DeviceRequester::Send(const zel::Result<std::string>& body, const std::string& bodyText,
                                 const std::string& method, const std::string& path, const Texts& texts,
                                 const std::function<void(const std::string&)>& beforeSend) {
  // The trace names the request, never its headers: the token stays out.
  corvane::util::trace::TraceParam trace(method, path, bodyText);
  const auto& log = common_->Logger();
  auto target = getDeviceInfoAndToken();
  if (!target.ok()) {
    log->Error("getDeviceInfoAndToken has err:%v", target.error());
    trace(target.error());
    return target.error();
  }
  if (!body.ok()) {
    log->Error(texts.marshalFailed, body.error(), bodyText);
    trace(body.error());
    return body.error();
  }
  model::HTTPContext ctx;
  ctx.URL = path;
  ctx.Method = method;
  ctx.ContentType = "application/json";
  ctx.Data.assign(body->begin(), body->end());
  ctx.Timeout = std::chrono::milliseconds(timeoutMs_.load());
  ctx.Headers["Authorization"] = target->second;
  const std::string performanceTime = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  ctx.Headers["Performancetime"] = performanceTime;
  if (beforeSend) beforeSend(performanceTime);
  auto res = model::SendHTTPRequest(target->first, ctx, &client_);
  zel::Error err;
  if (!res.ok()) {
    err = res.error();
  } else if (res->status < 200 || res->status > 299) {
    // The device refused it: not a success, whatever the transport says.
    err = zel::Errorf("the device answered with status %d", res->status);
  }
  if (err) {
    log->Error(texts.sendFailed, err);
  } else {
    log->Info(texts.success, path, *body);
  }
  trace(err);
  return err;
}

// ---- the handler ------------------------------------------------------------------------

Function::Function(std::shared_ptr<Common> common)
    : KeyHandler(common),
      requester_(common, kHTTPTimeout),
      tasks_(common->Collaborators().Exception) {
  ptzPreset_[0].PtzPresetBase.Order = 0;
  ptzPreset_[1].PtzPresetBase.Order = 1;
}

Function::~Function() { tasks_.Wait(); }

model::FuncModeType Function::CurrentMode() const {
  std::lock_guard lock(mu_);
  return currentMode_;
}

model::FuncModeType Function::PreMode() const {
  std::lock_guard lock(mu_);
  return preMode_;
}

key::State Function::MediaKeyState() const {
  std::lock_guard lock(mu_);
  return mediaKeyState_;
}

void Function::HandleAction(int64_t k, int64_t operation, Action action) {
  const auto& log = common_->Logger();
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({action});
  if (keys.empty() || keys.front() != -1) {
    const model::FuncModeType mode = CurrentMode();
    auto resolved = common_->key.GetSingleAction(k, operation, mode);
    if (!resolved.ok()) {
      log->Error("get single action error, mode: %v , err:%v", static_cast<int64_t>(mode), resolved.error());
      return;
    }
    action = *resolved;
  }

  const bool ctrlHeld = common_->CtrlKeyAction.Get() == key::CtrlDown;
  Acted acted;
  auto forward = [&](Action a) { acted.command = a; };
  switch (action) {
    case key::Save:
      acted.display = funcSave();
      break;
    case key::Del:
      acted.display = funcDel(k);
      break;
    case key::FullDel:
      funcFullDel(k);
      break;
    case key::CtrlDown:
    case key::CtrlUp:
      funcCtrl(action);
      break;
    case key::LayerEffectTimeAdd:
      forward(ctrlHeld ? key::LayerEffectTimeMinus : action);
      break;
    case key::LayerEffectTimeQuickAdd:
      forward(ctrlHeld ? key::LayerEffectTimeQuickMinus : action);
      break;
    case key::LayerEffectSwitch:
      forward(ctrlHeld ? key::LayerEffectSwitchBack : action);
      break;
    case key::Take:
    case key::Cut:
      takeOrCut(action);
      forward(action);
      break;
    case key::MediaChange:
      handleMediaAction();
      break;
    case key::MVR:
      handleMVRAction();
      break;
    case key::PageFunc:
      funcPage();
      break;
    case key::PlayCue: {
      std::lock_guard lock(mu_);
      cueEditMode_ = cueEditMode_ == key::CuePlay ? key::CuePause : key::CuePlay;
    }
      forward(action);
      break;
    case key::StartTimeCode:
    case key::TimeCodePutSource:
    case key::TimeCodePutFPS:
      acted.display = timeCodeAction(action, k);
      forward(action);
      break;
    case key::ResetTimeCode:
      (void)timeCodeAction(action, k);
      forward(action);
      break;
    case key::PtzPresetSave:
      funcPtzPresetSave();
      break;
    case key::PtzPreset1:
    case key::PtzPreset2:
      if (common_->PtzPresetSaveKeyAction.Get() == key::PtzPresetSave) {
        common_->PtzPresetSaveKeyAction.Set(key::InvalidAction);
        (void)common_->RefreshFuncKey(key::PtzPresetSave, key::SaveKeyDisable);
        forward(action);
      } else {
        forward(action == key::PtzPreset1 ? key::PtzSwitchPreset1 : key::PtzSwitchPreset2);
      }
      break;
    case key::SaveDevice:
    case key::MatchPGM:
    case key::LockPanel:
    case key::ScreenFreeze:
    case key::ScreenFTB:
    case key::Swap:
    case key::PGMEdit:
      forward(action);
      break;
    default:
      if (Between(action, key::LayerFullscreen, key::LayerCutout) || Between(action, key::Num0, key::EnterKey) ||
          Between(action, key::ResetCue, key::PauseCue) || Between(action, key::PtzControlUp, key::PtzControlStop)) {
        forward(action);
      }
      break;
  }

  model::TrellumCommand command{.Key = 0, .Command = acted.command};
  log->Info("Func action: %v , command %+v", Num(action), command);
  if (acted.command != key::InvalidAction) Send(command, "HandleAction SendMessageToTessil err is %v");
  if (acted.display) common_->SendMessageToOstrand({*acted.display});
}

// ---- modes --------------------------------------------------------------------------------

void Function::modeChanged() {
  {
    std::lock_guard lock(mu_);
    common_->Logger()->Info(" key mode changed. currentMode: %v, preMode: %v", static_cast<int64_t>(currentMode_),
                            static_cast<int64_t>(preMode_));
  }
  updateOstrandFuncArea();
}

zel::Reply Function::setKeyMode(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  std::optional<int64_t> value;
  if (const auto* m = zel::AnyCast<model::FuncModeType>(message.GetData())) value = static_cast<int64_t>(*m);
  if (!value) {
    zel::Error err("get key mode failed");
    log->Error("%v", err);
    return zel::Reply(Common::MakeFastMessage(500, {}), err);
  }
  const auto m = static_cast<model::FuncModeType>(*value);
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    if (m == currentMode_) return zel::Reply(Common::MakeFastMessage(0, {}));
    if (m == model::DefaultMode) {
      if (keyModeRollbackNum_ <= 0) {
        std::swap(currentMode_, preMode_);
        ++keyModeRollbackNum_;
        changed = true;
      } else {
        keyModeRollbackNum_ = 0;
      }
    } else if (static_cast<uint64_t>(*value) > static_cast<uint64_t>(model::NumMode)) {
      zel::Error err = zel::Errorf("mode param illegal, mode range: min: %d  max: %d", 0, 4);
      log->Error("%v", err);
      return zel::Reply(Common::MakeFastMessage(500, {}), err);
    } else {
      keyModeRollbackNum_ = 0;
      preMode_ = currentMode_;
      currentMode_ = m;
      changed = true;
    }
  }
  if (changed) modeChanged();
  return zel::Reply(Common::MakeFastMessage(0, {}));
}

void Function::funcPage() {
  {
    std::lock_guard lock(mu_);
    const model::FuncModeType old = currentMode_;
    switch (old) {
      case model::LayerMode:
        currentMode_ = model::CueMode;
        break;
      case model::CueMode:
        currentMode_ = common_->SupportTimeCode.load() ? model::TimeCodeMode : model::LayerMode;
        break;
      case model::TimeCodeMode:
        currentMode_ = model::LayerMode;
        break;
      default:
        common_->Logger()->Error("Unknown func mode: %v", static_cast<int64_t>(old));
        break;
    }
    if (currentMode_ != old) preMode_ = old;
  }
  modeChanged();
}

zel::Reply Function::handleEnterTimeCode(const zel::IMessage& /*message*/) {
  if (!common_->SupportTimeCode.load()) return zel::NoReply();
  {
    std::lock_guard lock(mu_);
    preMode_ = currentMode_;
    currentMode_ = model::TimeCodeMode;
  }
  modeChanged();
  return zel::NoReply();
}

// ---- modifiers -------------------------------------------------------------------------------

std::optional<model::KeyDisplayInfo> Function::funcSave() {
  if (common_->SaveKeyAction.Get() == key::Save) {
    common_->SaveKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::Save, key::SaveKeyDisable);
    return std::nullopt;
  }
  common_->SaveKeyAction.Set(key::Save);
  (void)common_->RefreshFuncKey(key::Save, key::SaveKeyEnable);
  if (common_->DelKeyAction.Get() == key::Del) {
    common_->DelKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
  }
  if (common_->FullDelKeyAction.Get() == key::FullDel) cancelFullDelState();
  return std::nullopt;
}

std::optional<model::KeyDisplayInfo> Function::funcDel(int64_t k) {
  if (common_->FullDelKeyAction.Get() == key::FullDel) {
    cancelFullDelState();
    return std::nullopt;
  }
  if (common_->SaveKeyAction.Get() == key::Save) {
    common_->SaveKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::Save, key::SaveKeyDisable);
  }
  auto func = common_->mixed.GetFuncInfo(key::Del);
  if (!func.ok()) return std::nullopt;
  if (common_->DelKeyAction.Get() == key::Del) {
    common_->DelKeyAction.Set(key::InvalidAction);
    return model::KeyDisplayInfo{key::DeleteKeyDisable, k, func->FuncName, func->Icon};
  }
  common_->DelKeyAction.Set(key::Del);
  return model::KeyDisplayInfo{key::DeleteKeyOfSignalDelete, k, func->FuncName, func->Icon};
}

void Function::cancelFullDelState() {
  common_->FullDelKeyAction.Set(key::InvalidAction);
  (void)common_->RefreshFuncKey(key::Del, key::DeleteKeyDisable);
  common_->ResetPageDisplayInfo();
}

void Function::funcCtrl(Action action) {
  common_->CtrlKeyAction.Set(action);
  if (common_->HasPageUpKey) return;
  const std::pair<Action, int64_t> pages[] = {
      {key::ScreenPageDown, common_->page.ScreenPageIndex.load()},
      {key::LayerPageDown, common_->page.LayerPageIndex.load()},
      {key::InputPageDown, common_->page.InputPageIndex.load()},
      {key::PresetPageDown, common_->page.PresetPageIndex.load()},
  };
  std::vector<model::KeyDisplayInfo> out;
  for (const auto& [a, index] : pages) {
    if (auto d = common_->GetPageDisplayInfo(a, index); d.ok()) out.push_back(*d);
  }
  common_->SendMessageToOstrand(out);
}

std::optional<model::KeyDisplayInfo> Function::getPageClearDisplay(Action pageAction, Action multiDelete) {
  const auto& log = common_->Logger();
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({pageAction});
  if (keys.empty()) {
    log->Error("get keys by action failed . not found keys , action: %v", Num(pageAction));
    return std::nullopt;
  }
  auto func = common_->mixed.GetFuncInfo(multiDelete);
  if (!func.ok()) {
    log->Error("%v", func.error());
    return std::nullopt;
  }
  return model::KeyDisplayInfo{key::PageKeyOfClear, keys.front(), func->FuncName, func->Icon};
}

void Function::funcFullDel(int64_t k) {
  common_->FullDelKeyAction.Set(key::FullDel);
  std::vector<model::KeyDisplayInfo> out;
  const std::pair<Action, Action> pairs[] = {{key::ScreenPageDown, key::ScreenDeleteMulti},
                                             {key::LayerPageDown, key::LayerDeleteMulti},
                                             {key::PresetPageDown, key::PresetDeleteMulti}};
  for (const auto& [page, multi] : pairs) {
    if (auto d = getPageClearDisplay(page, multi)) out.push_back(*d);
  }
  if (auto func = common_->mixed.GetFuncInfo(key::FullDel); func.ok()) {
    out.push_back({key::DeleteKeyOfMultiDelete, k, func->FuncName, func->Icon});
  }
  if (out.empty()) {
    common_->Logger()->Error("no page button to change to clear");
    return;
  }
  common_->SendMessageToOstrand(out);
}

void Function::funcPtzPresetSave() {
  if (common_->PtzPresetSaveKeyAction.Get() == key::PtzPresetSave) {
    common_->PtzPresetSaveKeyAction.Set(key::InvalidAction);
    (void)common_->RefreshFuncKey(key::PtzPresetSave, key::SaveKeyDisable);
  } else {
    common_->PtzPresetSaveKeyAction.Set(key::PtzPresetSave);
    (void)common_->RefreshFuncKey(key::PtzPresetSave, key::SaveKeyEnable);
  }
}

// ---- displays ---------------------------------------------------------------------------------

std::vector<model::FuncKey> Function::getFuncKeysByMode(model::FuncModeType mode) const {
  const auto& kb = common_->key.Config().Device.Keyboard;
  std::vector<model::FuncKey> out;
  for (const auto& button : kb.Function.Buttons) {
    for (const auto& f : button.Functions) {
      if (f.Mode != static_cast<int64_t>(mode)) continue;
      out.push_back({.Key = button.ECKey, .Mode = static_cast<int64_t>(mode), .Action = f.Command,
                     .Operation = f.Operation});
    }
  }
  for (const auto& button : kb.LCD.Buttons) {
    for (const auto& f : button.Functions) {
      out.push_back({.Key = button.ECKey, .Mode = f.Mode, .Action = f.Command, .Operation = f.Operation});
    }
  }
  return out;
}

std::optional<model::KeyDisplayInfo> Function::generateFuncKeyDisplayInfo(const model::FuncKey& k) {
  const auto action = static_cast<Action>(k.Action);
  model::Func func;
  if (auto f = common_->mixed.GetFuncInfo(action); f.ok()) {
    func = *f;
  } else {
    common_->Logger()->Error(" Error getting func data. sn:%v , action: %v", common_->mixed.GetCurrentDeviceData()->SN,
                             k.Action);
  }
  const bool on = func.State != 0;
  model::KeyDisplayInfo d{key::State(9999), k.Key, func.FuncName, func.Icon};
  if (action == key::SilkDeviceScreen || action == key::PtzControlStop) return std::nullopt;
  if (action == key::InvalidAction) {
    d.State = key::NoState;
  } else if (auto fixed = FixedState(action, on)) {
    d.State = *fixed;
    if (action == key::LockPanel) checkPanelLock(func);
    if (action == key::PGMEdit) common_->Logger()->Info("PGMEdit key display: %+v", d);
  } else {
    std::lock_guard lock(mu_);
    switch (action) {
      case key::MediaChange:
        d.State = mediaKeyState_;
        break;
      case key::PlayCue:
      case key::PauseCue:
        d.State = cueEditMode_;
        break;
      case key::Save:
        d.State = common_->SaveKeyAction.Get() == key::Save ? key::SaveKeyEnable : key::SaveKeyDisable;
        break;
      case key::Del:
      case key::FullDel:
        d.State = common_->DelKeyAction.Get() == key::Del ? key::DeleteKeyOfSignalDelete : key::DeleteKeyDisable;
        break;
      case key::ResetTimeCode:
        d.State = common_->SupportTimeCode.load() ? key::TimeCodeReset : key::NoState;
        break;
      default:
        break;
    }
  }
  // States read from other services, outside the handler's lock.
  switch (action) {
    case key::MVR: {
      const int64_t s = common_->Collaborators().MVR ? common_->Collaborators().MVR->GetMVRSelectSource() : -1;
      d.State = mvrKeyState();
      d.Text = getMVRText(s);
      break;
    }
    case key::StartTimeCode:
      d.State = getTimeCodeStatusKeyState();
      break;
    case key::TimeCodePutSource:
      d.State = getTimeCodePutSourceKeyState();
      break;
    case key::TimeCodePutFPS:
      d.State = getTimeCodeFPSKeyState();
      break;
    default:
      break;
  }
  return d;
}

void Function::checkPanelLock(const model::Func& func) {
  const bool locked = func.State == 1;
  common_->keyEventState.PanelLocked.store(locked);
  const int64_t selection = common_->Collaborators().MVR ? common_->Collaborators().MVR->GetMVRSelectSource() : -1;
  common_->PostEventMessage(EventKVMState, model::KVMState{selection, MediaKeyState(), locked});
  if (!locked) Send({.Key = 0, .Command = key::UnLockPanel}, "HandleAction SendMessageToTessil err is %v");
  common_->Logger()->Info("event controller Screen locked state: %v", locked);
}

void Function::updateOstrandFuncArea() {
  std::vector<model::KeyDisplayInfo> out;
  for (const model::FuncKey& k : getFuncKeysByMode(CurrentMode())) {
    if (auto d = generateFuncKeyDisplayInfo(k)) out.push_back(*d);
  }
  common_->SendMessageToOstrand(out);
}

zel::Error Function::UpdateData(const model::TrellumDataChange& previous) {
  if (common_->mixed.GetCurrentDeviceData()->Funcs != previous.Funcs) updateOstrandFuncArea();
  return {};
}

zel::Result<std::optional<model::KeyDisplayInfo>> Function::getLCDScreenDisplayInfo(Action action, key::State state) {
  const auto& log = common_->Logger();
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({action});
  if (keys.empty()) {
    zel::Error err = zel::Errorf("key not found, screen action: %v  state: %v", Num(action), Num(state));
    log->Error("%v", err);
    return err;
  }
  model::KeyDisplayInfo d{state, keys.front(), "", ""};
  if (auto func = common_->mixed.GetFuncInfo(action); func.ok()) {
    d.Text = func->FuncName;
    d.Icon = func->Icon;
  } else {
    log->Error("getLCDScreenDisplayInfo getFuncInfo failed: %v", func.error());
  }
  return std::optional<model::KeyDisplayInfo>(d);
}

zel::Error Function::refreshSingleLCDScreen(Action action, key::State state) {
  auto d = getLCDScreenDisplayInfo(action, state);
  if (!d.ok()) return d.error();
  if (*d) common_->SendMessageToOstrand({**d});
  return {};
}

// ---- MVR and media keys ------------------------------------------------------------------------

void Function::postKVMState(int64_t selection) {
  common_->PostEventMessage(EventKVMState,
                            model::KVMState{selection, MediaKeyState(), common_->keyEventState.PanelLocked.load()});
}

key::State Function::mvrKeyState() const {
  const int64_t s = common_->Collaborators().MVR ? common_->Collaborators().MVR->GetMVRSelectSource() : -1;
  if (s == -1) return key::MvrKeyOfNoSignal;
  if (s == 3) return key::MvrKeyOfHasSignalNoEnable;
  return key::MvrKeyOfEnable;
}

std::string Function::getMVRText(int64_t selection) {
  switch (selection) {
    case 0:
      return "MVR1";
    case 1:
      return "MVR2";
    case 2:
      return "HDMI IN";
    default:
      return "MVR";
  }
}

void Function::sendMvrDisplayInfo(key::State state, int64_t selection) {
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::MVR});
  if (keys.empty()) return;
  common_->SendMessageToOstrand({{state, keys.front(), getMVRText(selection), ""}});
  postKVMState(selection);
}

void Function::updateMVR(int64_t selection) { sendMvrDisplayInfo(mvrKeyState(), selection); }

void Function::handleMVRAction() {
  const auto& log = common_->Logger();
  const auto& c = common_->Collaborators();
  if (c.Fpga == nullptr || c.MVR == nullptr) {
    log->Error("openWindow SetNoSignal  err :%v", zel::Error("no MVR service"));
    return;
  }
  if (zel::Error err = c.Fpga->SetNoSignal(0)) {
    log->Error("openWindow SetNoSignal  err :%v", err);
    return;
  }
  auto s = c.MVR->PutNextSource();
  if (!s.ok()) {
    log->Error("in handleMVRAction MVROpenWindowByDirection err %+v", s.error());
    return;
  }
  updateMVR(*s);
  const bool hasInput = *s == 0 || *s == 1 || *s == 2;
  (void)common_->Push(PushMVRState, zel::json::ToValue(model::MVRState{key::State(hasInput ? 1 : 0)}));
}

zel::Reply Function::handleMVRSourceChange(const zel::IMessage& /*message*/) {
  const int64_t s = common_->Collaborators().MVR ? common_->Collaborators().MVR->GetMVRSelectSource() : -1;
  updateMVR(s);
  if (zel::Error err = updateMedia()) {
    common_->Logger()->Error("updateMedia err :%+v", err);
    return zel::NoReply(err);
  }
  return zel::NoReply();
}

key::State Function::calcMediaKeyState(int64_t trigger) const {
  bool signal = false;
  if (auto* mvr = common_->Collaborators().MVR) signal = !mvr->GetEnableSources(mvr->GetMVRStates()).empty();
  const key::State current = MediaKeyState();
  if (signal) {
    if (current == key::MediaKeyEnable) return trigger == TriggerPress ? key::MediaKeyOfLink : key::MediaKeyEnable;
    if (current == key::MediaKeyOfLink) return trigger == TriggerPress ? key::MediaKeyEnable : key::MediaKeyOfLink;
    return key::MediaKeyOfLink;
  }
  if (current == key::MediaKeyEnable && trigger == TriggerSourceChange) return key::MediaKeyEnable;
  return key::MediaKeyOfNoLink;
}

zel::Error Function::sendMediaDisplayInfo(key::State state) {
  const std::vector<int64_t> keys = common_->key.GetKeysByAction({key::MediaChange});
  if (keys.empty()) return zel::Error("not found media key,please check config");
  common_->SendMessageToOstrand({{state, keys.front(), "MEDIA", ""}});
  postKVMState(common_->Collaborators().MVR ? common_->Collaborators().MVR->GetMVRSelectSource() : -1);
  return {};
}

void Function::handleMediaAction() {
  const key::State next = calcMediaKeyState(TriggerPress);
  {
    std::lock_guard lock(mu_);
    mediaKeyState_ = next;
  }
  if (zel::Error err = sendMediaDisplayInfo(next)) {
    common_->Logger()->Error("in handleMediaAction sendMediaDisplayInfo err: %+v", err);
    return;
  }
  (void)common_->Push(PushMediaState, zel::json::ToValue(model::MediaState{next}));
}

zel::Error Function::updateMedia() {
  const key::State next = calcMediaKeyState(TriggerSourceChange);
  {
    std::lock_guard lock(mu_);
    mediaKeyState_ = next;
  }
  if (zel::Error err = sendMediaDisplayInfo(next)) {
    common_->Logger()->Error("in updateMedia sendMediaDisplayInfo err: %+v", err);
    return err;
  }
  (void)common_->Push(PushMediaState, zel::json::ToValue(model::MediaState{next}));
  return {};
}

zel::Reply Function::handleOnOffMedia(const zel::IMessage& /*message*/) {
  handleMediaAction();
  return zel::NoReply();
}

zel::Reply Function::getMediaState(const zel::IMessage& /*message*/) {
  return zel::Reply(Common::MakeFastMessage(0, model::MediaKeyState{Num(MediaKeyState())}));
}

void Function::initMediaKeyState() {
  const key::State next = calcMediaKeyState(TriggerSourceChange);
  std::lock_guard lock(mu_);
  mediaKeyState_ = next;
}

// ---- time code, PTZ presets ------------------------------------------------------------------------

key::State Function::getTimeCodeStatusKeyState() const {
  auto* ss = common_->Collaborators().SmartScreen;
  if (!common_->SupportTimeCode.load() || ss == nullptr) return key::NoState;
  switch (ss->GetTimeCodeSetting().State) {
    case 0:
      return key::TimeCodePlay;
    case 1:
      return key::TimeCodePause;
    default:
      return key::State(0);
  }
}

key::State Function::getTimeCodePutSourceKeyState() const {
  auto* ss = common_->Collaborators().SmartScreen;
  if (!common_->SupportTimeCode.load() || ss == nullptr) return key::NoState;
  const int64_t s = ss->GetTimeCodeSetting().SelectedSource;
  return s >= 0 && s <= 3 ? static_cast<key::State>(Num(key::TimeCodeSourceLTC) + s) : key::State(0);
}

key::State Function::getTimeCodeFPSKeyState() const {
  auto* ss = common_->Collaborators().SmartScreen;
  if (!common_->SupportTimeCode.load() || ss == nullptr) return key::NoState;
  const int64_t f = ss->GetTimeCodeSetting().FPS;
  return f >= 0 && f <= 3 ? static_cast<key::State>(Num(key::TimeCodeFPS24) + f) : key::State(0);
}

std::optional<model::KeyDisplayInfo> Function::timeCodeAction(Action action, int64_t k) {
  auto* ss = common_->Collaborators().SmartScreen;
  if (!common_->SupportTimeCode.load() || ss == nullptr) return std::nullopt;
  const auto& log = common_->Logger();
  switch (action) {
    case key::StartTimeCode:
      if (zel::Error err = ss->PutTimeCodeState()) {
        log->Error("handelPutTimeCodeSourceStatusAction PutTimeCodeState failed: %v", err);
        return std::nullopt;
      }
      return model::KeyDisplayInfo{getTimeCodeStatusKeyState(), k, "", ""};
    case key::ResetTimeCode:
      if (zel::Error err = ss->ResetTimeCodeToStartTime()) {
        log->Error("handelTimeCodeResetAction ResetTimeCodeToStartTime failed: %v", err);
      }
      return std::nullopt;
    case key::TimeCodePutSource:
      if (zel::Error err = ss->PutNextTimeCodeSource()) {
        log->Error("handelPutTimeCodeSourceStatusAction PutNextTimeCodeSource failed: %v", err);
        return std::nullopt;
      }
      return model::KeyDisplayInfo{getTimeCodePutSourceKeyState(), k, "", ""};
    case key::TimeCodePutFPS:
      if (zel::Error err = ss->PutNextTimeCodeFPS()) {
        log->Error("handelPutTimeCodeFPSAction PutNextTimeCodeFPS failed: %v", err);
        return std::nullopt;
      }
      return model::KeyDisplayInfo{getTimeCodeFPSKeyState(), k, "", ""};
    default:
      return std::nullopt;
  }
}

zel::Reply Function::handleTimeCodeSettingChanged(const zel::IMessage& /*message*/) {
  (void)common_->RefreshFuncKey(key::StartTimeCode, getTimeCodeStatusKeyState());
  (void)common_->RefreshFuncKey(key::TimeCodePutSource, getTimeCodePutSourceKeyState());
  (void)common_->RefreshFuncKey(key::TimeCodePutFPS, getTimeCodeFPSKeyState());
  return zel::NoReply();
}

zel::Reply Function::handlePtzSignalPresetsChanged(const zel::IMessage& message) {
  std::vector<model::PtzPreset> presets;
  if (const auto* v = zel::AnyCast<std::vector<model::PtzPreset>>(message.GetData())) {
    presets = *v;
  } else if (const auto* l = zel::AnyCast<zel::List<model::PtzPreset>>(message.GetData())) {
    presets.assign(l->begin(), l->end());
  } else {
    zel::Error err = zel::Errorf("parse message from zel message failed. message:%+v ",
                                 std::string(message.GetData().type().name()));
    common_->Logger()->Error("%v", err);
    return zel::NoReply(err);
  }
  int64_t orders[2];
  {
    std::lock_guard lock(mu_);
    orders[0] = ptzPreset_[0].PtzPresetBase.Order;
    orders[1] = ptzPreset_[1].PtzPresetBase.Order;
  }
  auto has = [&](int64_t order) {
    return std::any_of(presets.begin(), presets.end(),
                       [order](const model::PtzPreset& p) { return p.PtzPresetBase.Order == order; });
  };
  (void)common_->RefreshFuncKey(key::PtzPreset1, has(orders[0]) ? key::PtzPresetEnable : key::PtzPresetDisabled);
  (void)common_->RefreshFuncKey(key::PtzPreset2, has(orders[1]) ? key::PtzPresetEnable : key::PtzPresetDisabled);
  return zel::NoReply();
}

// ---- Take, Cut and stop -----------------------------------------------------------------------------

void Function::takeOrCut(Action action) {
  const bool take = action == key::Take;
  const std::string path = take ? "tessil/v1/screen/selected/take" : "tessil/v1/screen/selected/cut";
  zel::Result<std::string> body = take ? zel::json::TryMarshal(model::ReqTake{0, 2})
                                       : zel::json::TryMarshal(model::ReqCut{0});
  const std::string record = take ? zel::Format("%+v", model::ReqTake{0, 2}) : zel::Format("%+v", model::ReqCut{0});
  static constexpr DeviceRequester::Texts kTexts{
      "sendCutToDravikByHTTP call Marshal err ,err =%v ,barReportData =%+v",
      "sendCutToDravikByHTTP call SendHTTPRequest err ,err =%v",
      "sendCutToDravikByHTTP success ,url = %s ,param =%v"};
  if (zel::Error err = tasks_.Start([this, body, record, path] {
        (void)requester_.Send(body, record, "PUT", path, kTexts);
      })) {
    common_->Logger()->Error("start the device request failed: %v", err);
  }
  common_->PostEventMessage(EventMediaTakeCut, take ? MediaTake : MediaCut);
}

zel::Error Function::CloseAllScreen() {
  auto* mcu = common_->Collaborators().Mcu;
  if (mcu == nullptr) return zel::Error("no MCU");
  zel::Error err;
  for (int64_t window = 0; window < 3; ++window) err = mcu->CloseMCUScreenSource(window);
  if (err) common_->Logger()->Error("CloseMCUScreenSource err :%v", err);
  return err;
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::handlers
